// The table entries along a phase: the rule, and the driver that runs a
// level's vector cores before it.
#include "synth/simd/LfoRuns.h"

#include "synth/simd/Forms.h"

namespace vstklm::simd {

void PhaseEntries(const TLfoForms& f, const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor,
                  uint32_t n, float* out) {
  const uint32_t done = RunCores(f.Phase, n, [&](TPhaseCore* core, uint32_t j) {
    return core(table, size, base, t0 + j * factor, factor, n - j, out + j);
  });
  for (uint32_t j = done; j < n; ++j) out[j] = table[((t0 + j * factor) >> 16) - base];
}

}  // namespace vstklm::simd
