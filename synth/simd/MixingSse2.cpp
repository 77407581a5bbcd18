// The mixing core four frames at a time with 128-bit vectors.
#include <emmintrin.h>

#include "synth/simd/Mixing.h"

namespace vstklm::simd {

uint32_t MixQuadsSse2(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  uint32_t i = 0;
  const __m128d vl = _mm_set1_pd(volL), vr = _mm_set1_pd(volR);
  const __m128 zero = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    const __m128 o = _mm_loadu_ps(out + i), l = _mm_loadu_ps(bufL + i), r = _mm_loadu_ps(bufR + i);
    const __m128d o0 = _mm_cvtps_pd(o), o1 = _mm_cvtps_pd(_mm_movehl_ps(o, o));
    const __m128 nl = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(l), _mm_mul_pd(vl, o0))),
                                    _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(l, l)), _mm_mul_pd(vl, o1))));
    const __m128 nr = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(r), _mm_mul_pd(vr, o0))),
                                    _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(r, r)), _mm_mul_pd(vr, o1))));
    const __m128 keep = _mm_cmpeq_ps(o, zero);
    _mm_storeu_ps(bufL + i, _mm_or_ps(_mm_and_ps(keep, l), _mm_andnot_ps(keep, nl)));
    _mm_storeu_ps(bufR + i, _mm_or_ps(_mm_and_ps(keep, r), _mm_andnot_ps(keep, nr)));
  }
  return i;
}

}  // namespace vstklm::simd
