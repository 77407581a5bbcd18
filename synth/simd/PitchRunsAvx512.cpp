// The pitch cores eight or sixteen samples at a time with 512-bit vectors.
#include <immintrin.h>

#include <algorithm>
#include <limits>

#include "synth/simd/PitchRuns.h"

namespace vstklm::simd {

namespace {

/// Whether d is a Single value: then its product with a Single is exact in
/// double.
inline bool IsSingle(double d) { return static_cast<double>(static_cast<float>(d)) == d; }

/// Eight cents of Single depths (envelope depth `fde` as a Single).
inline __m256 PitchCentsEightAvx512(__m256 e, __m256 v, __m256 l, __m256 fde, __m512d dv, __m512d dl) {
  const __m512d c1 = _mm512_cvtps_pd(_mm256_mul_ps(e, fde));
  const __m512d c2 = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_fmadd_pd(_mm512_cvtps_pd(v), dv, c1)));
  return _mm512_cvtpd_ps(_mm512_fmadd_pd(_mm512_cvtps_pd(l), dl, c2));
}

}  // namespace

/// The pitch modulation eight at a time: with Single depths all samples,
/// and then `span`, where given, takes their least and largest.
uint32_t PitchEightsAvx512(const float* e, const float* v, const float* l, double de, double dv, double dl, uint32_t n,
                           float* cents, TValueSpan* span) {
  const __m512d vde = _mm512_set1_pd(de), vdv = _mm512_set1_pd(dv), vdl = _mm512_set1_pd(dl);
  uint32_t j = 0;
  if (IsSingle(de) && IsSingle(dv) && IsSingle(dl)) {
    // Single depths (every whole-cent depth): the product of two Singles is
    // exact in double, so rounding it to Single is the Single product, and
    // a fused multiply-add rounds the sum exactly as the product and the
    // sum taken one after the other. All n are done, the last few under a
    // mask, and the least and largest result are taken on the way.
    const __m256 fde = _mm256_set1_ps(static_cast<float>(de));
    constexpr float kInf = std::numeric_limits<float>::infinity();
    __m256 lo = _mm256_set1_ps(kInf), hi = _mm256_set1_ps(-kInf);
    __m256 nan = _mm256_setzero_ps();
    for (; j + 8 <= n; j += 8) {
      const __m256 c =
          PitchCentsEightAvx512(_mm256_loadu_ps(e + j), _mm256_loadu_ps(v + j), _mm256_loadu_ps(l + j), fde, vdv, vdl);
      _mm256_storeu_ps(cents + j, c);
      lo = _mm256_min_ps(lo, c);
      hi = _mm256_max_ps(hi, c);
      nan = _mm256_or_ps(nan, _mm256_cmp_ps(c, c, _CMP_UNORD_Q));
    }
    if (j < n) {
      const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
      const __m256 ev = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, e + j));
      const __m256 vv = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, v + j));
      const __m256 lv = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, l + j));
      _mm512_mask_storeu_ps(cents + j, lanes, _mm512_castps256_ps512(PitchCentsEightAvx512(ev, vv, lv, fde, vdv, vdl)));
    }
    if (span != nullptr) {
      alignas(32) float l8[8], h8[8];
      _mm256_store_ps(l8, lo);
      _mm256_store_ps(h8, hi);
      float least = l8[0], most = h8[0];
      for (int k = 1; k < 8; ++k) least = std::min(least, l8[k]), most = std::max(most, h8[k]);
      bool known = _mm256_movemask_ps(nan) == 0;
      for (uint32_t k = j; k < n; ++k) {
        known = known && cents[k] == cents[k];
        least = std::min(least, cents[k]), most = std::max(most, cents[k]);
      }
      *span = TValueSpan{least, most, known && n > 0};
    }
    return n;
  }
  if (IsSingle(de)) {
    // A Single envelope depth.
    const __m256 fde = _mm256_set1_ps(static_cast<float>(de));
    for (; j + 8 <= n; j += 8) {
      const __m512d c1 = _mm512_cvtps_pd(_mm256_mul_ps(_mm256_loadu_ps(e + j), fde));
      const __m512d c2 = _mm512_cvtps_pd(
          _mm512_cvtpd_ps(_mm512_add_pd(c1, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(v + j)), vdv))));
      _mm256_storeu_ps(cents + j,
                       _mm512_cvtpd_ps(_mm512_add_pd(c2, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(l + j)), vdl))));
    }
    return j;
  }
  for (; j + 8 <= n; j += 8) {
    const __m512d c1 = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(e + j)), vde)));
    const __m512d c2 = _mm512_cvtps_pd(
        _mm512_cvtpd_ps(_mm512_add_pd(c1, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(v + j)), vdv))));
    _mm256_storeu_ps(cents + j,
                     _mm512_cvtpd_ps(_mm512_add_pd(c2, _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(l + j)), vdl))));
  }
  return j;
}

/// The steps sixteen at a time, the last few under a mask, so that all n
/// are done.
uint32_t StepsRunSixteensAvx512(const float* inc, uint32_t n, uint32_t* out, uint32_t& most) {
  const __m512 scale = _mm512_set1_ps(32768.0f), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(2147483648.0f);
  __mmask16 outside = 0;
  __m512i largest = _mm512_setzero_si512();
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512 x = _mm512_mul_ps(_mm512_loadu_ps(inc + j), scale);
    const __mmask16 inside = _mm512_cmp_ps_mask(x, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(x, top, _CMP_LT_OQ);
    outside |= static_cast<__mmask16>(~inside);
    const __m512i steps = _mm512_cvtps_epi32(x);
    largest = _mm512_max_epu32(largest, steps);
    _mm512_storeu_si512(out + j, steps);
  }
  if (j < n) {
    const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512 x = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, inc + j), scale);
    const __mmask16 inside = _mm512_cmp_ps_mask(x, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(x, top, _CMP_LT_OQ);
    outside |= static_cast<__mmask16>(~inside & lanes);
    const __m512i steps = _mm512_maskz_cvtps_epi32(lanes, x);
    largest = _mm512_max_epu32(largest, steps);
    _mm512_mask_storeu_epi32(out + j, lanes, steps);
  }
  if (outside != 0) return 0;
  most = _mm512_reduce_max_epu32(largest);
  return n;
}

}  // namespace vstklm::simd
