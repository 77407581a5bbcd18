// The cutoffs four samples at a time with 128-bit vectors.
#include <emmintrin.h>

#include "synth/simd/Cutoffs.h"

namespace vstklm::simd {

uint32_t CutoffQuadsSse2(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out) {
  uint32_t j = 0;
  const __m128d dl = _mm_set1_pd(d.lfo), de = _mm_set1_pd(d.env);
  const __m128i base = _mm_set1_epi32(d.base), lo = _mm_set1_epi32(kFilterCutoffMin),
                hi = _mm_set1_epi32(kFilterCutoffMax);
  for (; j + 4 <= n; j += 4) {
    const __m128 l4 = _mm_loadu_ps(lfo + j), e4 = _mm_loadu_ps(modEnv + j);
    const __m128d m0 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(l4), dl), _mm_mul_pd(_mm_cvtps_pd(e4), de));
    const __m128d m1 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(l4, l4)), dl),
                                  _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(e4, e4)), de));
    // Rounding in the current mode, as RoundI32 (the sums are far inside
    // the 32-bit range).
    __m128i fc = _mm_add_epi32(_mm_unpacklo_epi64(_mm_cvtpd_epi32(m0), _mm_cvtpd_epi32(m1)), base);
    const __m128i below = _mm_cmplt_epi32(fc, lo), above = _mm_cmpgt_epi32(fc, hi);
    fc = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(below, above), fc),
                      _mm_or_si128(_mm_and_si128(below, lo), _mm_and_si128(above, hi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), fc);
  }
  return j;
}

}  // namespace vstklm::simd
