// The pitch of a run of samples: the pitch modulation in cents from the
// modulation envelope, vibrato and modulation LFO values, and the
// fixed-point steps of the increments. The plain forms are the rules; the
// vector forms give the same bits.
#pragma once

#include <cstdint>

#include "synth/simd/ValueSpan.h"

namespace vstklm::simd {

/// cents[j] := Single(x[j] * d) for j < n.
inline void ScaledRun(const float* x, double d, uint32_t n, float* cents) {
  const auto single = static_cast<float>(d);
  if (static_cast<double>(single) == d) {
    // A Single depth: the product of two Singles is exact in double, so
    // rounding it to Single is the Single product (no conversions).
    for (uint32_t j = 0; j < n; ++j) cents[j] = x[j] * single;
    return;
  }
  for (uint32_t j = 0; j < n; ++j) cents[j] = static_cast<float>(static_cast<double>(x[j]) * d);
}

// The vector cores: each does what it can of a run from its first sample
// and answers the samples it did.

/// The pitch modulation's samples (as PitchCentsRun with all three terms).
/// `span`, where given, takes the least and the largest result when the
/// core does all samples and finds them on the way (else it is left as it
/// is).
using TPitchCore = uint32_t(const float* e, const float* v, const float* l, double de, double dv, double dl, uint32_t n,
                            float* cents, TValueSpan* span);
TPitchCore PitchEightsAvx512, PitchQuadsAvx2, PitchPairsSse2;

/// StepsRun's steps, with `most` the largest of those done. Where some
/// increment lies outside the range the vector unit rounds as the rule
/// does, none are done.
using TStepsRunCore = uint32_t(const float* inc, uint32_t n, uint32_t* out, uint32_t& most);
TStepsRunCore StepsRunSixteensAvx512, StepsRunOctsAvx2;

/// The pitch cores of one vector level, widest first (a null ends each
/// list).
struct TPitchForms {
  TPitchCore* Cents[3] = {};
  TStepsRunCore* Steps[1] = {};
};

/// cents[j] := Single(Single(Single(e[j] * de) + v[j] * dv) + l[j] * dl)
/// for j < n (up to the sign of a zero): the pitch modulation of n samples
/// from the modulation envelope, vibrato and modulation LFO values and
/// their depths; with one depth alone the product of that source alone (the
/// other terms are zeros, which leave the sum as it is but for the sign of
/// a zero, and a zero of either sign gives the same pitch factor). `span`,
/// where given, is set to the results' bounds where a core found them, else
/// to unknown.
void PitchCentsRun(const TPitchForms& f, const float* e, const float* v, const float* l, double de, double dv,
                   double dl, uint32_t n, float* cents, TValueSpan* span = nullptr);

/// out[j] := RoundU32(inc[j] * 32768) for j < n: the fixed-point steps of
/// the increments. Answers the largest (0 for none).
uint32_t StepsRun(const TPitchForms& f, const float* inc, uint32_t n, uint32_t* out);

}  // namespace vstklm::simd
