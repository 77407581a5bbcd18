// The filter cutoffs of a run of samples from their modulation LFO and
// envelope values, and the coefficients of those cutoffs: the rule for one
// sample and its forms over runs. Every form gives exactly what the rule
// gives for each sample.
#pragma once

#include <cstdint>

#include "synth/EngineMath.h"
#include "synth/common/VoiceRecords.h"
#include "synth/simd/Reductions.h"

namespace vstklm::simd {

/// What a voice's cutoff is made of: its base cutoff and the depths of its
/// modulation LFO and envelope, in cents.
struct TCutoffDepths {
  double lfo;
  double env;
  int32_t base;
};

/// The cutoff, held in range, of a modulation LFO and envelope value.
inline int32_t CutoffOf(const TCutoffDepths& d, float modLfo, float modEnv) {
  const double m = static_cast<double>(modLfo) * d.lfo + static_cast<double>(modEnv) * d.env;
  const int32_t fc = RoundI32(m) + d.base;
  return fc < kFilterCutoffMin ? kFilterCutoffMin : (fc > kFilterCutoffMax ? kFilterCutoffMax : fc);
}

// The vector cores: each does what it can of a run from its first sample
// (whole groups of its width, or all of them) and answers the samples it
// did.

/// CutoffsRun's cutoffs; the counting core also adds to `changes` how many
/// of those it did differ from the one before (from the second).
using TCutoffCore = uint32_t(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out);
using TCountingCutoffCore = uint32_t(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n,
                                     int32_t* out, uint32_t& changes);
TCountingCutoffCore CutoffSixteensAvx512;
TCutoffCore CutoffOctsAvx2, CutoffQuadsSse2;

/// NextNewCutoff's search from j: answers where it stopped, at the first
/// group with a sample that takes a new cutoff (or the last whole group's
/// end).
using TNextNewCore = uint32_t(const int32_t* fc, const bool* asks, uint32_t j, uint32_t n, uint32_t current);
TNextNewCore NextNewOctsAvx2;

/// CoefficientsOf's coefficients.
using TCoefficientsCore = uint32_t(const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c, float* r);
TCoefficientsCore CoefficientSixteensAvx512, CoefficientOctsAvx2;

/// The cutoff cores of one vector level, widest first (a null ends each
/// list), and its count of changes.
struct TCutoffForms {
  TCountingCutoffCore* Counting = nullptr;
  TCutoffCore* Values[2] = {};
  TNextNewCore* NextNew = nullptr;
  TCoefficientsCore* Coefficients[2] = {};
  TCountChanges* CountChanges = nullptr;
};

/// out[j] := CutoffOf(d, lfo[j], modEnv[j]) for j < n; answers how many of
/// out[1..n) differ from the element before.
uint32_t CutoffsRun(const TCutoffForms& f, const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n,
                    int32_t* out);

/// The first sample from j (or n) that takes a cutoff other than `current`:
/// every sample asks for its cutoff fc[k], or only those where asks[k].
uint32_t NextNewCutoff(const TCutoffForms& f, const int32_t* fc, const bool* asks, uint32_t j, uint32_t n,
                       uint32_t current);

/// c[j], r[j] := the coefficients of cutoff fc[j] from the rows tc, tr,
/// for j < n.
void CoefficientsOf(const TCutoffForms& f, const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c,
                    float* r);

}  // namespace vstklm::simd
