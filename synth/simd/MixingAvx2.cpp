// The mixing cores four frames at a time with 256-bit vectors (the sums in
// double).
#include <immintrin.h>

#include "synth/simd/Mixing.h"

namespace vstklm::simd {

uint32_t MixQuadsAvx2(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  uint32_t i = 0;
  const __m256d vl = _mm256_set1_pd(volL), vr = _mm256_set1_pd(volR);
  for (; i + 4 <= n; i += 4) {
    const __m128 o = _mm_loadu_ps(out + i), l = _mm_loadu_ps(bufL + i), r = _mm_loadu_ps(bufR + i);
    const __m256d od = _mm256_cvtps_pd(o);
    const __m128 nl = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(l), _mm256_mul_pd(vl, od)));
    const __m128 nr = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(r), _mm256_mul_pd(vr, od)));
    const __m128 keep = _mm_cmpeq_ps(o, _mm_setzero_ps());
    _mm_storeu_ps(bufL + i, _mm_blendv_ps(nl, l, keep));
    _mm_storeu_ps(bufR + i, _mm_blendv_ps(nr, r, keep));
  }
  return i;
}

uint32_t SideQuadsAvx2(const float* out, uint32_t n, double vol, float* buf, bool& nonFinite) {
  uint32_t i = 0;
  const __m256d v = _mm256_set1_pd(vol);
  const __m128 zero = _mm_setzero_ps();
  __m128 odd = zero;
  for (; i + 4 <= n; i += 4) {
    const __m128 o = _mm_loadu_ps(out + i), b = _mm_loadu_ps(buf + i);
    const __m128 nb = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(b), _mm256_mul_pd(v, _mm256_cvtps_pd(o))));
    _mm_storeu_ps(buf + i, _mm_blendv_ps(nb, b, _mm_cmpeq_ps(o, zero)));
    odd = _mm_or_ps(odd, _mm_sub_ps(o, o));
  }
  nonFinite = nonFinite || _mm_movemask_ps(_mm_cmpunord_ps(odd, odd)) != 0;
  return i;
}

}  // namespace vstklm::simd
