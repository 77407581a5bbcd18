// The pitch factor two elements at a time with 128-bit vectors.
#include <emmintrin.h>

#include "synth/simd/Powers.h"

namespace vstklm::simd {

uint32_t CentsPairsSse2(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span) {
  (void)span;
  uint32_t j = 0;
  const __m128d log2Cent = _mm_set1_pd(fastpow::kLog2Cent);
  const __m128d shifter = _mm_set1_pd(0x1.8p52), k256 = _mm_set1_pd(256.0), inv256 = _mm_set1_pd(1.0 / 256.0);
  const __m128d ln2 = _mm_set1_pd(0x1.62e42fefa39efp-1), one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
  const __m128d sixth = _mm_set1_pd(1.0 / 6), twentyFourth = _mm_set1_pd(1.0 / 24);
  const __m128d incD = _mm_set1_pd(inc), limit = _mm_set1_pd(100000.0);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128i low29 = _mm_set1_epi32((1 << 29) - 1), tieFrom = _mm_set1_epi32((1 << 28) - 1024);
  const __m128i minus1 = _mm_set1_epi32(-1), k2049 = _mm_set1_epi32(2049);
  const __m128i exMask = _mm_set1_epi32(0x7FF), exLo = _mm_set1_epi32(1023 - 125), exHi = _mm_set1_epi32(1023 + 126);
  for (; j + 2 <= n; j += 2) {
    const __m128 cf = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cents + j)));
    const __m128d c = _mm_cvtps_pd(cf);
    const __m128d y = _mm_mul_pd(c, log2Cent);
    const __m128d t = _mm_add_pd(_mm_mul_pd(y, k256), shifter);
    const __m128i kb = _mm_castpd_si128(t);
    const __m128d kd = _mm_sub_pd(t, shifter);
    const __m128d z = _mm_mul_pd(_mm_sub_pd(y, _mm_mul_pd(kd, inv256)), ln2);
    const __m128d p = _mm_add_pd(
        one, _mm_mul_pd(
                 z, _mm_add_pd(
                        one, _mm_mul_pd(
                                 z, _mm_add_pd(half, _mm_mul_pd(z, _mm_add_pd(sixth, _mm_mul_pd(z, twentyFourth))))))));
    const int32_t i0 = _mm_cvtsi128_si32(kb) & 255, i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(kb, 2)) & 255;
    const __m128d table = _mm_loadh_pd(_mm_load_sd(&fastpow::kExp2Table[i0]), &fastpow::kExp2Table[i1]);
    // 2^(k div 256) into the exponent field.
    const __m128i adj = _mm_slli_epi64(_mm_slli_epi32(_mm_srai_epi32(kb, 8), 20), 32);
    const __m128d pw = _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(_mm_mul_pd(table, p)), adj));
    const __m128d q = _mm_mul_pd(incD, pw);
    // Lanes that need the platform's pow: near a Single tie, outside the
    // normal Single range, or cents too large for the fast power.
    const __m128i qb = _mm_castpd_si128(q);
    const __m128i d = _mm_sub_epi32(_mm_and_si128(qb, low29), tieFrom);
    const __m128i tie = _mm_and_si128(_mm_cmpgt_epi32(d, minus1), _mm_cmplt_epi32(d, k2049));
    const __m128i ex = _mm_and_si128(_mm_srli_epi32(qb, 20), exMask);
    const __m128i badEx = _mm_or_si128(_mm_cmplt_epi32(ex, exLo), _mm_cmpgt_epi32(ex, exHi));
    const __m128i big = _mm_castpd_si128(_mm_cmpge_pd(_mm_and_pd(c, absMask), limit));
    const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi32(tie, _MM_SHUFFLE(2, 2, 0, 0)), badEx), big);
    const __m128 f = _mm_cvtpd_ps(q);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_castps_si128(f));
    const int slow = _mm_movemask_pd(_mm_castsi128_pd(bad));
    if (slow & 1) out[j] = CentsTimes(inc, cents[j]);
    if (slow & 2) out[j + 1] = CentsTimes(inc, cents[j + 1]);
    if (cents[j] == 0.0f) out[j] = inc;
    if (cents[j + 1] == 0.0f) out[j + 1] = inc;
  }
  return j;
}

}  // namespace vstklm::simd
