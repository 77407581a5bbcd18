// The cutoffs and their coefficients sixteen samples at a time with
// 512-bit vectors.
#include <immintrin.h>

#include <bit>

#include "synth/simd/Cutoffs.h"

namespace vstklm::simd {

/// The cutoffs sixteen at a time. The depths are whole cents, so both
/// products are exact in double and their sum in one fused step rounds as
/// the separate sum does.
uint32_t CutoffSixteensAvx512(const TCutoffDepths& d, const float* lfo, const float* modEnv, uint32_t n, int32_t* out,
                              uint32_t& changes) {
  const __m512d dl = _mm512_set1_pd(d.lfo), de = _mm512_set1_pd(d.env);
  const __m512i base = _mm512_set1_epi32(d.base), lo = _mm512_set1_epi32(kFilterCutoffMin),
                hi = _mm512_set1_epi32(kFilterCutoffMax);
  __m512i before = _mm512_setzero_si512();
  __mmask16 counted = 0xFFFE;  // (the first element has none before it)
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512d m0 = _mm512_fmadd_pd(_mm512_cvtps_pd(_mm256_loadu_ps(modEnv + j)), de,
                                       _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(lfo + j)), dl));
    const __m512d m1 = _mm512_fmadd_pd(_mm512_cvtps_pd(_mm256_loadu_ps(modEnv + j + 8)), de,
                                       _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(lfo + j + 8)), dl));
    const __m512i fc = _mm512_max_epi32(
        _mm512_min_epi32(
            _mm512_add_epi32(
                _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtpd_epi32(m0)), _mm512_cvtpd_epi32(m1), 1), base),
            hi),
        lo);
    _mm512_storeu_si512(out + j, fc);
    // Each element against the one before: the last of the sixteen before
    // and the first fifteen of these.
    changes += static_cast<uint32_t>(std::popcount(
        static_cast<uint32_t>(_mm512_mask_cmpneq_epi32_mask(counted, fc, _mm512_alignr_epi32(fc, before, 15)))));
    before = fc;
    counted = 0xFFFF;
  }
  return j;
}

/// The coefficients sixteen at a time, the last few under a mask (all are
/// done). A modulated cutoff moves
/// by a few cents from sample to sample, so sixteen samples' entries mostly
/// lie within 16 of the first:
/// two loads of the 32 entries around it and a permutation take the place
/// of the gathers, which wait for each entry on its own.
uint32_t CoefficientSixteensAvx512(const float* tc, const float* tr, const int32_t* fc, uint32_t n, float* c,
                                   float* r) {
  const __m512i lo = _mm512_set1_epi32(kFilterCutoffMin), k31 = _mm512_set1_epi32(31);
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512i ix = _mm512_sub_epi32(_mm512_loadu_si512(fc + j), lo);
    const int32_t from = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)) - 16;
    const __m512i o = _mm512_sub_epi32(ix, _mm512_set1_epi32(from));
    if (from >= 0 && from + 32 <= kFilterColumns && _mm512_cmpgt_epu32_mask(o, k31) == 0) {
      _mm512_storeu_ps(c + j, _mm512_permutex2var_ps(_mm512_loadu_ps(tc + from), o, _mm512_loadu_ps(tc + from + 16)));
      _mm512_storeu_ps(r + j, _mm512_permutex2var_ps(_mm512_loadu_ps(tr + from), o, _mm512_loadu_ps(tr + from + 16)));
    } else {
      _mm512_storeu_ps(c + j, _mm512_i32gather_ps(ix, tc, 4));
      _mm512_storeu_ps(r + j, _mm512_i32gather_ps(ix, tr, 4));
    }
  }
  if (j < n) {
    // The last few under a mask; the lanes past n take the first one's
    // cutoff, so that the window test holds for them too.
    const auto lanes = static_cast<__mmask16>((1u << (n - j)) - 1);
    const __m512i ix = _mm512_sub_epi32(_mm512_mask_loadu_epi32(_mm512_set1_epi32(fc[j]), lanes, fc + j), lo);
    const int32_t from = _mm_cvtsi128_si32(_mm512_castsi512_si128(ix)) - 16;
    const __m512i o = _mm512_sub_epi32(ix, _mm512_set1_epi32(from));
    if (from >= 0 && from + 32 <= kFilterColumns && _mm512_cmpgt_epu32_mask(o, k31) == 0) {
      _mm512_mask_storeu_ps(c + j, lanes,
                            _mm512_permutex2var_ps(_mm512_loadu_ps(tc + from), o, _mm512_loadu_ps(tc + from + 16)));
      _mm512_mask_storeu_ps(r + j, lanes,
                            _mm512_permutex2var_ps(_mm512_loadu_ps(tr + from), o, _mm512_loadu_ps(tr + from + 16)));
    } else {
      _mm512_mask_storeu_ps(c + j, lanes, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes, ix, tc, 4));
      _mm512_mask_storeu_ps(r + j, lanes, _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes, ix, tr, 4));
    }
    j = n;
  }
  return j;
}

}  // namespace vstklm::simd
