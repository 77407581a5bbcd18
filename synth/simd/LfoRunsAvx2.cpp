// The table entries along a phase eight at a time with 256-bit vectors.
#include <immintrin.h>

#include "synth/simd/LfoRuns.h"

namespace vstklm::simd {

/// PhaseEntries eight at a time.
uint32_t PhaseEightsAvx2(const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor, uint32_t n,
                         float* out) {
  __m256i phase = _mm256_add_epi32(
      _mm256_set1_epi32(static_cast<int32_t>(t0)),
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int32_t>(factor))));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * factor));
  const __m256i baseV = _mm256_set1_epi32(static_cast<int32_t>(base));
  uint32_t j = 0;
  if (factor < 65536) {
    // Below one entry a step, eight steps span at most eight neighbouring
    // entries: one load and a permutation in place of a gather.
    for (; j + 8 <= n; j += 8) {
      const __m256i idx = _mm256_sub_epi32(_mm256_srli_epi32(phase, 16), baseV);
      const uint32_t first = ((t0 + j * factor) >> 16) - base;
      if (first + 8 <= size) {
        const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(static_cast<int32_t>(first)));
        _mm256_storeu_ps(out + j, _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + first), rel));
      } else {
        _mm256_storeu_ps(out + j, _mm256_i32gather_ps(table, idx, 4));
      }
      phase = _mm256_add_epi32(phase, step8);
    }
    return j;
  }
  for (; j + 8 <= n; j += 8) {
    _mm256_storeu_ps(out + j, _mm256_i32gather_ps(table, _mm256_sub_epi32(_mm256_srli_epi32(phase, 16), baseV), 4));
    phase = _mm256_add_epi32(phase, step8);
  }
  return j;
}

}  // namespace vstklm::simd
