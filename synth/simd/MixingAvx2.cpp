// The mixing forms four frames at a time with 256-bit vectors (the sums in
// double).
#include <immintrin.h>

#include <cstring>

#include "synth/simd/Mixing.h"

namespace vstklm::simd {

void MixVoiceAvx2(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  // The two halves of a stereo sample have one gain of zero each.
  if (volL == 0.0 || volR == 0.0) return MixOneSided(MixSideAvx2, out, n, volL, volR, bufL, bufR);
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
  MixVoiceScalar(out + i, n - i, volL, volR, bufL + i, bufR + i);
}

void MixVoiceFreshAvx2(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  if (n == 0) return;
  std::memset(bufL, 0, sizeof(float) * n);
  std::memset(bufR, 0, sizeof(float) * n);
  MixVoiceAvx2(out, n, volL, volR, bufL, bufR);
}

bool MixSideAvx2(const float* out, uint32_t n, double vol, float* buf) {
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
  const bool nonFinite = _mm_movemask_ps(_mm_cmpunord_ps(odd, odd)) != 0;
  return MixSideScalar(out + i, n - i, vol, buf + i) || nonFinite;
}

}  // namespace vstklm::simd
