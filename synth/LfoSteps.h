// The LFOs over runs of samples: a phase advanced without its values, the
// samples an LFO keeps its entry, and the entries of a run of steps. Each
// gives exactly what LfoStep gives sample by sample.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synth/SampleRules.h"
#include "synth/simd/Kernels.h"

namespace vstklm::voiceloop {

/// Advances an LFO whose value nothing reads by n samples, exactly as n
/// single steps would, and answers the entry the last step read.
inline float LfoAdvance(uint32_t& tick, uint32_t factor, uint32_t n, float value) {
  constexpr uint32_t kEnd = static_cast<uint32_t>(kLfoSineSize) << 16;
  if (factor > 0x7FFFFFFFu) {  // phases that wrap: step one by one
    for (uint32_t j = 0; j < n; ++j) value = LfoStep(tick, factor);
    return value;
  }
  while (n > 0) {
    if (tick >= kEnd) {
      tick = 0;
      value = LfoSine[0];
      --n;
      continue;
    }
    // Steps until the phase reaches the end of the period.
    const uint64_t k = factor == 0 ? UINT64_MAX : (uint64_t{kEnd} - tick + factor - 1) / factor;
    const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(k, n));
    value = LfoSine[(tick + (m - 1) * factor) >> 16];
    tick += m * factor;
    n -= m;
  }
  return value;
}

/// Samples an LFO keeps its current table entry, from phase `tick`.
inline uint32_t LfoSteady(uint32_t tick, uint32_t factor, float value) {
  const uint32_t idx = tick >> 16;
  if (idx >= static_cast<uint32_t>(kLfoSineSize) || LfoSine[idx] != value) return 0;
  if (factor == 0) return UINT32_MAX;
  const uint64_t room = ((uint64_t{idx} + 1) << 16) - 1 - tick;
  return static_cast<uint32_t>(std::min<uint64_t>(room / factor + 1, UINT32_MAX));
}

/// n LFO steps: out[j] := the entry of step j; answers the last. Without a
/// period end inside, the phases are tick + j * factor.
inline float LfoRun(const simd::TKernels& kernels, uint32_t& tick, uint32_t factor, uint32_t n, float* out) {
  constexpr uint32_t kEnd = static_cast<uint32_t>(kLfoSineSize) << 16;
  uint32_t j = 0;
  while (j < n) {
    if (tick >= kEnd) {  // the period's end: entry 0, and the phase starts again
      out[j++] = LfoSine[0];
      tick = 0;
      continue;
    }
    // The steps before the phase reaches the end: phases tick + i * factor.
    const uint64_t before = factor == 0 ? n - j : (uint64_t{kEnd - tick} + factor - 1) / factor;
    const auto k = static_cast<uint32_t>(std::min<uint64_t>(before, n - j));
    const uint32_t t0 = tick;
    simd::PhaseEntries(kernels.Lfo, LfoSine, kLfoSineSize, 0, t0, factor, k, out + j);
    tick = t0 + k * factor;
    j += k;
  }
  return out[n - 1];
}

}  // namespace vstklm::voiceloop
