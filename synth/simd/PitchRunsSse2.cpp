// The pitch modulation core two samples at a time with 128-bit vectors.
#include <emmintrin.h>

#include "synth/simd/PitchRuns.h"

namespace vstklm::simd {

uint32_t PitchPairsSse2(const float* e, const float* v, const float* l, double de, double dv, double dl, uint32_t n,
                        float* cents, TValueSpan* span) {
  (void)span;
  uint32_t j = 0;
  const __m128d vde = _mm_set1_pd(de), vdv = _mm_set1_pd(dv), vdl = _mm_set1_pd(dl);
  for (; j + 2 <= n; j += 2) {
    const __m128d ed = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + j))));
    const __m128d vd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j))));
    const __m128d ld = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + j))));
    const __m128d c1 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(ed, vde)));
    const __m128d c2 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(c1, _mm_mul_pd(vd, vdv))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cents + j),
                     _mm_castps_si128(_mm_cvtpd_ps(_mm_add_pd(c2, _mm_mul_pd(ld, vdl)))));
  }
  return j;
}

}  // namespace vstklm::simd
