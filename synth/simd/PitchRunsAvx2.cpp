// The pitch cores four or eight samples at a time with 256-bit vectors.
#include <immintrin.h>

#include "synth/simd/PitchRuns.h"

namespace vstklm::simd {

uint32_t PitchQuadsAvx2(const float* e, const float* v, const float* l, double de, double dv, double dl, uint32_t n,
                        float* cents, TValueSpan* span) {
  (void)span;
  const __m256d vde = _mm256_set1_pd(de), vdv = _mm256_set1_pd(dv), vdl = _mm256_set1_pd(dl);
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d c1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(e + j)), vde)));
    const __m256d c2 =
        _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(c1, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + j)), vdv))));
    _mm_storeu_ps(cents + j,
                  _mm256_cvtpd_ps(_mm256_add_pd(c2, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(l + j)), vdl))));
  }
  return j;
}

uint32_t StepsRunOctsAvx2(const float* inc, uint32_t n, uint32_t* out, uint32_t& most) {
  // Steps between 0 and 2^31 round in the vector unit (current mode, as
  // RoundU32). A Single times 32768 is exact in Single (a power of two; out
  // of range only where it overflows), so the product and its rounding in
  // the current mode are those of the double product the rule asks for.
  const __m256 scale = _mm256_set1_ps(32768.0f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(2147483648.0f);
  __m256 inRange = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  __m256i largest = _mm256_setzero_si256();
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(inc + j), scale);
    inRange =
        _mm256_and_ps(inRange, _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), _mm256_cmp_ps(x, top, _CMP_LT_OQ)));
    const __m256i steps = _mm256_cvtps_epi32(x);
    largest = _mm256_max_epu32(largest, steps);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), steps);
  }
  alignas(32) uint32_t parts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), largest);
  // (Where some element lies outside the range the vector unit rounds, all
  // are worked one by one.)
  if (_mm256_movemask_ps(inRange) != 0xFF) return 0;
  for (uint32_t k = 0; k < 8; ++k) most = parts[k] > most ? parts[k] : most;
  return j;
}

}  // namespace vstklm::simd
