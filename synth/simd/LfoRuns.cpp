#include "synth/simd/LfoRuns.h"

namespace vstklm::simd {

void PhaseEntriesScalar(const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor, uint32_t n,
                        float* out) {
  (void)size;
  for (uint32_t j = 0; j < n; ++j) out[j] = table[((t0 + j * factor) >> 16) - base];
}

}  // namespace vstklm::simd
