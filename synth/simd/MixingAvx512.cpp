// The mixing forms eight or sixteen frames at a time with 512-bit vectors.
#include <immintrin.h>

#include <cstring>

#include "synth/simd/Mixing.h"

// (The compiler's own 512-bit conversions start from an undefined vector,
// which it then reports as maybe unset.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vstklm::simd {

namespace {

/// Whether d is a Single value: then its product with a Single is exact in
/// double.
inline bool IsSingle(double d) { return static_cast<double>(static_cast<float>(d)) == d; }

/// MixVoice eight frames at a time with 512-bit vectors; answers the
/// frames done.
inline uint32_t MixEights(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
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

/// MixEights into buffers that hold nothing yet, as if they held +0:
/// the same sums with +0 in place of the buffers' values, and +0 where the
/// output is zero. Answers the frames done (whole groups of eight).
inline uint32_t FreshEights(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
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

/// MixSideScalar eight frames at a time with 512-bit vectors; answers the
/// frames done and sets nonFinite when one of them has an output that is
/// not finite.
inline uint32_t SideEights(const float* out, uint32_t n, double vol, float* buf, bool& nonFinite) {
  uint32_t i = 0;
  const __m512d v = _mm512_set1_pd(vol);
  const __m256 zero = _mm256_setzero_ps();
  __m256 odd = zero;  // o - o: 0 for finite outputs, NaN for the others
  // (Fused steps only with a Single volume, as in MixEights.)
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

}  // namespace

void MixVoiceAvx512(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  // The two halves of a stereo sample have one gain of zero each.
  if (volL == 0.0 || volR == 0.0) return MixOneSided(MixSideAvx512, out, n, volL, volR, bufL, bufR);
  const uint32_t i = MixEights(out, n, volL, volR, bufL, bufR);
  MixVoiceAvx2(out + i, n - i, volL, volR, bufL + i, bufR + i);
}

void MixVoiceFreshAvx512(const float* out, uint32_t n, double volL, double volR, float* bufL, float* bufR) {
  if (n == 0) return;
  // (A zero gain takes the one-sided path, which leaves its side as it is.)
  const uint32_t i = volL != 0.0 && volR != 0.0 ? FreshEights(out, n, volL, volR, bufL, bufR) : 0;
  std::memset(bufL + i, 0, sizeof(float) * (n - i));
  std::memset(bufR + i, 0, sizeof(float) * (n - i));
  MixVoiceAvx512(out + i, n - i, volL, volR, bufL + i, bufR + i);
}

bool MixSideAvx512(const float* out, uint32_t n, double vol, float* buf) {
  bool nonFinite = false;
  const uint32_t i = SideEights(out, n, vol, buf, nonFinite);
  return MixSideAvx2(out + i, n - i, vol, buf + i) || nonFinite;
}

}  // namespace vstklm::simd
