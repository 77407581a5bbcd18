// The mixing cores eight or sixteen frames at a time with 512-bit vectors.
#include <immintrin.h>

#include "synth/simd/Mixing.h"

namespace vstklm::simd {

namespace {

/// Whether d is a Single value: then its product with a Single is exact in
/// double.
inline bool IsSingle(double d) { return static_cast<double>(static_cast<float>(d)) == d; }

}  // namespace

/// MixVoice eight frames at a time.
uint32_t MixEightsAvx512(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  uint32_t i = 0;
  const __m512d vl = _mm512_set1_pd(volL), vr = _mm512_set1_pd(volR);
  // With Single volumes the products with the Single samples are exact in
  // double, so a fused multiply-add rounds the sum exactly as the product
  // and the sum taken one after the other.
  const bool singles = IsSingle(volL) && IsSingle(volR);
  if (singles) {
    for (; i + 8 <= n; i += 8) {
      const __m256 o = _mm256_loadu_ps(out + i), l = _mm256_loadu_ps(bufL + i), r = _mm256_loadu_ps(bufR + i);
      const __m512d od = _mm512_cvtps_pd(o);
      const __m256 nl = _mm512_cvtpd_ps(_mm512_fmadd_pd(vl, od, _mm512_cvtps_pd(l)));
      const __m256 nr = _mm512_cvtpd_ps(_mm512_fmadd_pd(vr, od, _mm512_cvtps_pd(r)));
      const __m256 keep = _mm256_cmp_ps(o, _mm256_setzero_ps(), _CMP_EQ_OQ);
      _mm256_storeu_ps(bufL + i, _mm256_blendv_ps(nl, l, keep));
      _mm256_storeu_ps(bufR + i, _mm256_blendv_ps(nr, r, keep));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 o = _mm256_loadu_ps(out + i), l = _mm256_loadu_ps(bufL + i), r = _mm256_loadu_ps(bufR + i);
    const __m512d od = _mm512_cvtps_pd(o);
    const __m256 nl = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(l), _mm512_mul_pd(vl, od)));
    const __m256 nr = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(r), _mm512_mul_pd(vr, od)));
    const __m256 keep = _mm256_cmp_ps(o, _mm256_setzero_ps(), _CMP_EQ_OQ);
    _mm256_storeu_ps(bufL + i, _mm256_blendv_ps(nl, l, keep));
    _mm256_storeu_ps(bufR + i, _mm256_blendv_ps(nr, r, keep));
  }
  return i;
}

/// MixEightsAvx512 into buffers that hold nothing yet, as if they held +0:
/// the same sums with +0 in place of the buffers' values, and +0 where the
/// output is zero.
uint32_t FreshEightsAvx512(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  uint32_t i = 0;
  const __m512d vl = _mm512_set1_pd(volL), vr = _mm512_set1_pd(volR), zero = _mm512_setzero_pd();
  const bool singles = IsSingle(volL) && IsSingle(volR);
  if (singles) {
    // With Single volumes the product is exact in double and +0 plus it is
    // the product itself (a zero product comes from a zero output, which
    // leaves +0): its rounding to Single is the Single product.
    const __m512 fl = _mm512_set1_ps(static_cast<float>(volL)), fr = _mm512_set1_ps(static_cast<float>(volR));
    for (; i + 16 <= n; i += 16) {
      const __m512 o = _mm512_loadu_ps(out + i);
      const __mmask16 sounds = _mm512_cmp_ps_mask(o, _mm512_setzero_ps(), _CMP_NEQ_UQ);
      _mm512_storeu_ps(bufL + i, _mm512_maskz_mul_ps(sounds, fl, o));
      _mm512_storeu_ps(bufR + i, _mm512_maskz_mul_ps(sounds, fr, o));
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m256 o = _mm256_loadu_ps(out + i);
    const __m512d od = _mm512_cvtps_pd(o);
    const __m256 sounds = _mm256_cmp_ps(o, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    _mm256_storeu_ps(bufL + i, _mm256_and_ps(_mm512_cvtpd_ps(_mm512_add_pd(zero, _mm512_mul_pd(vl, od))), sounds));
    _mm256_storeu_ps(bufR + i, _mm256_and_ps(_mm512_cvtpd_ps(_mm512_add_pd(zero, _mm512_mul_pd(vr, od))), sounds));
  }
  return i;
}

/// One buffer's frames eight at a time.
uint32_t SideEightsAvx512(const float* out, uint32_t n, double vol, float* buf, bool& nonFinite) {
  uint32_t i = 0;
  const __m512d v = _mm512_set1_pd(vol);
  const __m256 zero = _mm256_setzero_ps();
  __m256 odd = zero;  // o - o: 0 for finite outputs, NaN for the others
  // (Fused steps only with a Single volume, as in MixEightsAvx512.)
  if (IsSingle(vol)) {
    for (; i + 8 <= n; i += 8) {
      const __m256 o = _mm256_loadu_ps(out + i), b = _mm256_loadu_ps(buf + i);
      const __m256 nb = _mm512_cvtpd_ps(_mm512_fmadd_pd(v, _mm512_cvtps_pd(o), _mm512_cvtps_pd(b)));
      _mm256_storeu_ps(buf + i, _mm256_blendv_ps(nb, b, _mm256_cmp_ps(o, zero, _CMP_EQ_OQ)));
      odd = _mm256_or_ps(odd, _mm256_sub_ps(o, o));
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      const __m256 o = _mm256_loadu_ps(out + i), b = _mm256_loadu_ps(buf + i);
      const __m256 nb = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(b), _mm512_mul_pd(v, _mm512_cvtps_pd(o))));
      _mm256_storeu_ps(buf + i, _mm256_blendv_ps(nb, b, _mm256_cmp_ps(o, zero, _CMP_EQ_OQ)));
      odd = _mm256_or_ps(odd, _mm256_sub_ps(o, o));
    }
  }
  nonFinite = nonFinite || _mm256_movemask_ps(_mm256_cmp_ps(odd, zero, _CMP_NEQ_UQ)) != 0;
  return i;
}

}  // namespace vstklm::simd
