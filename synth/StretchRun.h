// A stretch of a voice's samples run through the rules stage by stage: all
// samples' envelopes and LFOs, then all pitches, cutoffs and levels, then
// all positions and the interpolation, so that each stage runs as one loop
// (or one kernel) over the stretch. Gives exactly what StepSample gives
// sample by sample.
#pragma once

#include <cstdint>

#include "synth/StretchPlan.h"
#include "synth/VoiceRun.h"
#include "synth/simd/Kernels.h"

namespace vstklm::voiceloop {

/// Runs up to n (at most TStretch::kMax) samples through the rules, one
/// stage at a time for all of them. Writes in[0..), and cArr/rArr once the
/// coefficients vary (`varies`, with `fillFrom` the chunk index the arrays
/// must cover from). Answers the samples produced; when the voice ends
/// inside, `sounding` is cleared. Answers 0 without change when a one-shot
/// sample would run out inside (the caller steps one sample at a time).
uint32_t RunStretch(const simd::TKernels& kernels, TVoiceRun& s, uint32_t n, TStretch& w, float* in, float* cArr,
                    float* rArr, bool& varies, int32_t fillFrom);

}  // namespace vstklm::voiceloop
