// One voice's part of a chunk of a block: quiet runs where the samples
// repeat the last one's level, pitch and coefficients, stretches run stage
// by stage, and single samples through the rules where neither applies.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synth/QuietRuns.h"
#include "synth/SampleRules.h"
#include "synth/StretchPlan.h"
#include "synth/StretchRun.h"
#include "synth/VoiceRun.h"
#include "synth/simd/Kernels.h"

namespace vstklm::voiceloop {

/// Produces frames [from, to) of the chunk starting at frame `base` into
/// the lane's arrays; sets lo/hi to the frames produced. The coefficient
/// arrays are filled only once the coefficients change in the chunk
/// (answers whether they did). `w` is working space.
inline bool ProduceChunk(const simd::TKernels& kernels, TVoiceRun& s, uint32_t from, uint32_t to, uint32_t base,
                         float* in, float* cArr, float* rArr, TStretch& w) {
  s.lo = from;
  s.lane.c = s.c;
  s.lane.r = s.r;
  bool varies = false;
  uint32_t i = from;
  uint32_t singleUntil = 0;  // after a stretch gave up: one by one up to here
  while (i < to) {
    const uint32_t k = i - base;
    const TQuiet q = QuietLength(s, to - i);
    if (q.n > 0) {
      EmitQuiet(kernels, s, q, in + k, cArr + k, rArr + k, varies);
      i += q.n;
      continue;
    }
    if (i >= singleUntil && to - i >= 4) {
      const uint32_t n = std::min(to - i, TStretch::kMax);
      const uint32_t m = RunStretch(kernels, s, n, w, in + k, cArr + k, rArr + k, varies,
                                    static_cast<int32_t>(from - base) - static_cast<int32_t>(k));
      if (m > 0 || !s.sounding) {
        i += m;
        if (!s.sounding) break;
        continue;
      }
      singleUntil = i + n;
    }
    if (!StepSample(s, in[k], cArr[k], rArr[k])) {
      s.sounding = false;
      break;
    }
    if (!varies && (s.c != s.lane.c || s.r != s.lane.r)) {
      varies = true;
      for (uint32_t j = from - base; j < k; ++j) cArr[j] = s.lane.c, rArr[j] = s.lane.r;
    }
    if (varies) cArr[k] = s.c, rArr[k] = s.r;
    ++i;
  }
  s.hi = i;
  return varies;
}

}  // namespace vstklm::voiceloop
