// The filter cutoffs of a run of samples from their modulation LFO and
// envelope values, and the coefficients of those cutoffs: the rule for one
// sample and its forms over runs. Every form gives exactly what the rule
// gives for each sample.
#pragma once

#include <cstdint>

#include "synth/EngineMath.h"
#include "synth/common/VoiceRecords.h"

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

/// out[j] := CutoffOf(d, lfo[j], modEnv[j]) for j < n.
using TCutoffValues = void(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out);
TCutoffValues CutoffValuesScalar, CutoffValuesSse2, CutoffValuesAvx2;

/// The same, answering how many of out[1..n) differ from the element
/// before.
using TCutoffsRun = uint32_t(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out);
TCutoffsRun CutoffsRunScalar, CutoffsRunSse2, CutoffsRunAvx2, CutoffsRunAvx512;

/// The first sample from j (or n) that takes a cutoff other than `current`:
/// every sample asks for its cutoff fc[k], or only those where asks[k].
using TNextNewCutoff = uint32_t(const int32_t* fc, const bool* asks, uint32_t j, uint32_t n, uint32_t current);
TNextNewCutoff NextNewCutoffScalar, NextNewCutoffAvx2;

/// c[j], r[j] := the coefficients of cutoff fc[j] from the rows tc, tr,
/// for j < n.
using TCoefficientsOf = void(const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c, float* r);
TCoefficientsOf CoefficientsOfScalar, CoefficientsOfAvx2, CoefficientsOfAvx512;

}  // namespace vstklm::simd
