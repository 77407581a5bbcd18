// The table entries along a phase sixteen at a time with 512-bit vectors.
#include <immintrin.h>

#include "synth/simd/LfoRuns.h"

namespace vstklm::simd {

/// PhaseEntries sixteen at a time and the last few under a mask, for
/// phases below one entry a step: answers n (0 for other phases).
uint32_t PhaseSixteensAvx512(const float* table, uint32_t size, uint32_t base, uint32_t t0, uint32_t factor, uint32_t n,
                             float* out) {
  if (factor >= 65536) return 0;
  __m512i phase =
      _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(t0)),
                       _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                          _mm512_set1_epi32(static_cast<int32_t>(factor))));
  const __m512i step16 = _mm512_set1_epi32(static_cast<int32_t>(16 * factor));
  const __m512i baseV = _mm512_set1_epi32(static_cast<int32_t>(base));
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    // Sixteen steps span at most sixteen neighbouring entries.
    const __m512i idx = _mm512_sub_epi32(_mm512_srli_epi32(phase, 16), baseV);
    const uint32_t first = ((t0 + j * factor) >> 16) - base;
    if (first + 16 <= size) {
      const __m512i rel = _mm512_sub_epi32(idx, _mm512_set1_epi32(static_cast<int32_t>(first)));
      _mm512_storeu_ps(out + j, _mm512_permutexvar_ps(rel, _mm512_loadu_ps(table + first)));
    } else {
      _mm512_storeu_ps(out + j, _mm512_i32gather_ps(idx, table, 4));
    }
    phase = _mm512_add_epi32(phase, step16);
  }
  if (j < n) {
    // The last few under a mask (their phases stay below 2^32 too: they
    // are phases of steps before n).
    const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512i idx = _mm512_sub_epi32(_mm512_srli_epi32(phase, 16), baseV);
    const uint32_t first = ((t0 + j * factor) >> 16) - base;
    if (first + 16 <= size) {
      const __m512i rel = _mm512_sub_epi32(idx, _mm512_set1_epi32(static_cast<int32_t>(first)));
      _mm512_mask_storeu_ps(out + j, lanes, _mm512_permutexvar_ps(rel, _mm512_loadu_ps(table + first)));
    } else {
      _mm512_mask_storeu_ps(out + j, lanes, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes, idx, table, 4));
    }
    j = n;
  }
  return j;
}

}  // namespace vstklm::simd
