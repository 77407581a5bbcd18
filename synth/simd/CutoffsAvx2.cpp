// The cutoffs and their coefficients eight samples at a time with 256-bit
// vectors.
#include <immintrin.h>

#include <cstring>

#include "synth/simd/Cutoffs.h"

namespace vstklm::simd {

uint32_t CutoffOctsAvx2(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out) {
  uint32_t j = 0;
  const __m256d dl = _mm256_set1_pd(d.lfo), de = _mm256_set1_pd(d.env);
  const __m256i base = _mm256_set1_epi32(d.base), lo = _mm256_set1_epi32(kFilterCutoffMin),
                hi = _mm256_set1_epi32(kFilterCutoffMax);
  for (; j + 8 <= n; j += 8) {
    const __m256 l = _mm256_loadu_ps(lfo + j), e = _mm256_loadu_ps(modEnv + j);
    const __m256d m0 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), dl),
                                     _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(e)), de));
    const __m256d m1 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), dl),
                                     _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(e, 1)), de));
    // Rounding in the current mode, as RoundI32 (the sums are far inside
    // the 32-bit range), then held in range.
    const __m256i fc = _mm256_add_epi32(_mm256_set_m128i(_mm256_cvtpd_epi32(m1), _mm256_cvtpd_epi32(m0)), base);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_max_epi32(_mm256_min_epi32(fc, hi), lo));
  }
  return j;
}

uint32_t NextNewOctsAvx2(const int32_t* fc, const bool* asks, uint32_t j, uint32_t n, uint32_t current) {
  // Eight at a time up to the first group with a sample that takes a new
  // cutoff; that group one by one.
  const __m256i cur = _mm256_set1_epi32(static_cast<int32_t>(current));
  for (; j + 8 <= n; j += 8) {
    __m256i takes = _mm256_xor_si256(
        _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fc + j)), cur), _mm256_set1_epi32(-1));
    if (asks) {
      int64_t bytes;
      std::memcpy(&bytes, asks + j, 8);
      const __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes));
      takes = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), takes);
    }
    if (!_mm256_testz_si256(takes, takes)) break;
  }
  return j;
}

uint32_t CoefficientOctsAvx2(const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c, float* r) {
  const __m256i lo = _mm256_set1_epi32(kFilterCutoffMin);
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i ix = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fc + j)), lo);
    _mm256_storeu_ps(c + j, _mm256_i32gather_ps(tc, ix, 4));
    _mm256_storeu_ps(r + j, _mm256_i32gather_ps(tr, ix, 4));
  }
  return j;
}

}  // namespace vstklm::simd
