// The powers four elements at a time with 256-bit vectors.
#include <immintrin.h>

#include "synth/simd/Powers.h"
#include "synth/simd/Reductions.h"

namespace vstklm::simd {

namespace {

/// The vector form of the two powers, four at a time: out[j] :=
/// Single(mul * 2^(a[j] * scale * log2Base)) for the elements whose fast
/// result cannot round differently from the platform's (|a[j] * scale|
/// below `limit`, not near a Single tie, in the normal Single range);
/// `slow(j)` stores the others. Answers the elements done (the rest is for
/// the caller).
template <bool checked, class Slow>
inline uint32_t PowerLoopAvx2(const float* a, double scale, double log2Base, double limit, double mul, uint32_t n,
                              float* out, Slow slow) {
  const __m256d scaleD = _mm256_set1_pd(scale), log2B = _mm256_set1_pd(log2Base);
  const __m256d shifter = _mm256_set1_pd(0x1.8p52), k256 = _mm256_set1_pd(256.0), inv256 = _mm256_set1_pd(1.0 / 256.0);
  const __m256d ln2 = _mm256_set1_pd(0x1.62e42fefa39efp-1), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
  const __m256d sixth = _mm256_set1_pd(1.0 / 6), twentyFourth = _mm256_set1_pd(1.0 / 24);
  const __m256d mulD = _mm256_set1_pd(mul), limitD = _mm256_set1_pd(limit);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256i low29 = _mm256_set1_epi32((1 << 29) - 1), tieFrom = _mm256_set1_epi32((1 << 28) - 1024);
  const __m256i minus1 = _mm256_set1_epi32(-1), k2049 = _mm256_set1_epi32(2049);
  const __m256i exMask = _mm256_set1_epi32(0x7FF), exLo = _mm256_set1_epi32(1023 - 125),
                exHi = _mm256_set1_epi32(1023 + 126);
  const __m256i evenDwords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6), k255 = _mm256_set1_epi32(255);
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d x = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(a + j)), scaleD);
    const __m256d y = _mm256_mul_pd(x, log2B);
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(y, k256), shifter);
    const __m256i kb = _mm256_castpd_si256(t);
    const __m256d kd = _mm256_sub_pd(t, shifter);
    const __m256d z = _mm256_mul_pd(_mm256_sub_pd(y, _mm256_mul_pd(kd, inv256)), ln2);
    const __m256d p = _mm256_add_pd(
        one,
        _mm256_mul_pd(
            z, _mm256_add_pd(
                   one, _mm256_mul_pd(
                            z, _mm256_add_pd(
                                   half, _mm256_mul_pd(z, _mm256_add_pd(sixth, _mm256_mul_pd(z, twentyFourth))))))));
    const __m128i idx = _mm256_castsi256_si128(_mm256_and_si256(_mm256_permutevar8x32_epi32(kb, evenDwords), k255));
    const __m256d table = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), fastpow::kExp2Table, idx,
                                                   _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    const __m256i adj = _mm256_slli_epi64(_mm256_slli_epi32(_mm256_srai_epi32(kb, 8), 20), 32);
    const __m256d pw = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(_mm256_mul_pd(table, p)), adj));
    const __m256d q = _mm256_mul_pd(mulD, pw);
    const __m256i qb = _mm256_castpd_si256(q);
    const __m256i d = _mm256_sub_epi32(_mm256_and_si256(qb, low29), tieFrom);
    const __m256i tie = _mm256_and_si256(_mm256_cmpgt_epi32(d, minus1), _mm256_cmpgt_epi32(k2049, d));
    __m256i bad = _mm256_shuffle_epi32(tie, _MM_SHUFFLE(2, 2, 0, 0));
    if constexpr (checked) {
      const __m256i ex = _mm256_and_si256(_mm256_srli_epi32(qb, 20), exMask);
      const __m256i badEx = _mm256_or_si256(_mm256_cmpgt_epi32(exLo, ex), _mm256_cmpgt_epi32(ex, exHi));
      // Not below the limit, or NaN.
      const __m256i big = _mm256_castpd_si256(_mm256_cmp_pd(_mm256_and_pd(x, absMask), limitD, _CMP_NLT_UQ));
      bad = _mm256_or_si256(_mm256_or_si256(bad, badEx), big);
    }
    _mm_storeu_ps(out + j, _mm256_cvtpd_ps(q));
    const int slowLanes = _mm256_movemask_pd(_mm256_castsi256_pd(bad));
    if (slowLanes != 0) {
      for (int k = 0; k < 4; ++k)
        if (slowLanes & (1 << k)) slow(j + k);
    }
  }
  return j;
}

/// Whether every element of a[0..n) is in the range of PowerInRange (no
/// NaN).
inline bool AllInRange(const float* a, double scale, double log2Base, double limit, double mul, uint32_t n) {
  float least, most;
  return n >= 8 && SpanOfAvx2(a, n, least, most) && PowerInRange(least, most, scale, log2Base, limit, mul);
}

/// PowerLoopAvx2 with the range tests only where some element needs them.
template <class Slow>
inline uint32_t PowerRunAvx2(const float* a, double scale, double log2Base, double limit, double mul, uint32_t n,
                             float* out, Slow slow) {
  if (AllInRange(a, scale, log2Base, limit, mul, n))
    return PowerLoopAvx2<false>(a, scale, log2Base, limit, mul, n, out, slow);
  return PowerLoopAvx2<true>(a, scale, log2Base, limit, mul, n, out, slow);
}

}  // namespace

uint32_t CentsQuadsAvx2(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span) {
  (void)span;
  return PowerRunAvx2(cents, 1.0, fastpow::kLog2Cent, 100000.0, inc, n, out,
                      [&](uint32_t k) { out[k] = CentsTimesOf(inc, cents[k]); });
}

uint32_t CentibelQuadsAvx2(const float* a, double depth, uint32_t n, float* out) {
  return PowerRunAvx2(a, depth, fastpow::kLog2Centibel, 50000.0, 1.0, n, out,
                      [&](uint32_t k) { out[k] = CentibelPowerOf(static_cast<double>(a[k]) * depth); });
}

}  // namespace vstklm::simd
