// The powers eight elements at a time with 512-bit vectors.
#include <immintrin.h>

#include <cmath>

#include "synth/simd/Powers.h"
#include "synth/simd/Reductions.h"

namespace vstklm::simd {

namespace {

/// PowerLoopAvx2<true> (every range test) eight at a time with the 512-bit
/// vector unit: 2^(k/32) from a 32-entry table read by permutation and 2^r,
/// |r| <= 1/64, from its series to the 5th power (relative error below
/// 1e-14, far inside the tie margin).
template <class Slow>
inline uint32_t PowerLoopAvx512(const float* a, double scale, double log2Base, double limit, double mul, uint32_t n,
                                float* out, Slow slow) {
  const __m512d scaleD = _mm512_set1_pd(scale), log2B32 = _mm512_set1_pd(log2Base * 32.0);
  const __m512d shifter = _mm512_set1_pd(0x1.8p52);
  const __m512d ln2By32 = _mm512_set1_pd(0x1.62e42fefa39efp-1 / 32.0), one = _mm512_set1_pd(1.0),
                half = _mm512_set1_pd(0.5);
  const __m512d c3 = _mm512_set1_pd(1.0 / 6), c4 = _mm512_set1_pd(1.0 / 24), c5 = _mm512_set1_pd(1.0 / 120);
  const __m512d mulD = _mm512_set1_pd(mul), limitD = _mm512_set1_pd(limit);
  const double* e = fastpow::kExp2Table32.v;
  const __m512d table[4] = {_mm512_load_pd(e), _mm512_load_pd(e + 8), _mm512_load_pd(e + 16), _mm512_load_pd(e + 24)};
  const __m512i k31 = _mm512_set1_epi64(31), k16 = _mm512_set1_epi64(16);
  const __m512i low29 = _mm512_set1_epi64((1 << 29) - 1), tieFrom = _mm512_set1_epi64((1 << 28) - 1024);
  const __m512i k2048 = _mm512_set1_epi64(2048), exMask = _mm512_set1_epi64(0x7FF);
  const __m512i exLo = _mm512_set1_epi64(1023 - 125), exHi = _mm512_set1_epi64(1023 + 126);
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m512d x = _mm512_mul_pd(_mm512_cvtps_pd(_mm256_loadu_ps(a + j)), scaleD);
    // y = x log2(base) counted in 32nds: y32 = 32 y and r32 = 32 r exactly
    // (scaling by 32 commutes with rounding), so z = r ln 2 is r32 times
    // ln 2 / 32.
    const __m512d y32 = _mm512_mul_pd(x, log2B32);
    const __m512d t = _mm512_add_pd(y32, shifter);
    const __m512i kb = _mm512_castpd_si512(t);
    const __m512d kd = _mm512_sub_pd(t, shifter);
    const __m512d z = _mm512_mul_pd(_mm512_sub_pd(y32, kd), ln2By32);
    // (The series in fused steps: only a still smaller error than that of
    // the separate steps, far inside the tie margin.)
    __m512d p = _mm512_fmadd_pd(z, c5, c4);
    p = _mm512_fmadd_pd(z, p, c3);
    p = _mm512_fmadd_pd(z, p, half);
    p = _mm512_fmadd_pd(z, p, one);
    p = _mm512_fmadd_pd(z, p, one);
    const __m512i idx = _mm512_and_si512(kb, k31);
    const __mmask8 upper = _mm512_test_epi64_mask(idx, k16);
    const __m512d entry = _mm512_mask_blend_pd(upper, _mm512_permutex2var_pd(table[0], idx, table[1]),
                                               _mm512_permutex2var_pd(table[2], idx, table[3]));
    // 2^(k div 32) into the exponent field (k sits in the low 32 bits).
    const __m512i adj = _mm512_slli_epi64(_mm512_slli_epi32(_mm512_srai_epi32(kb, 5), 20), 32);
    const __m512d pw = _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(_mm512_mul_pd(entry, p)), adj));
    const __m512d q = _mm512_mul_pd(mulD, pw);
    const __m512i qb = _mm512_castpd_si512(q);
    const __m512i d = _mm512_sub_epi64(_mm512_and_si512(qb, low29), tieFrom);
    __mmask8 bad = _mm512_cmple_epu64_mask(d, k2048);
    const __m512i ex = _mm512_and_si512(_mm512_srli_epi64(qb, 52), exMask);
    bad |= _mm512_cmplt_epi64_mask(ex, exLo) | _mm512_cmpgt_epi64_mask(ex, exHi);
    // Not below the limit, or NaN.
    bad |= _mm512_cmp_pd_mask(_mm512_abs_pd(x), limitD, _CMP_NLT_UQ);
    _mm256_storeu_ps(out + j, _mm512_cvtpd_ps(q));
    if (bad != 0) {
      for (int k = 0; k < 8; ++k)
        if (bad & (1 << k)) slow(j + k);
    }
  }
  return j;
}

/// The lanes of q from kWideTieMargin double units below a Single tie to
/// less than that above it: adding the tie and the margin leaves exactly
/// those lanes with less than twice the margin in the low 29 bits.
inline __mmask8 NearWideTieAvx512(__m512d q) {
  constexpr int64_t m = fastpow::kWideTieMargin;
  static_assert((m & (m - 1)) == 0, "the margin is a power of two");
  const __m512i shifted = _mm512_add_epi64(_mm512_castpd_si512(q), _mm512_set1_epi64((int64_t{1} << 28) + m));
  return _mm512_testn_epi64_mask(shifted, _mm512_set1_epi64(((int64_t{1} << 29) - 1) & ~(2 * m - 1)));
}

/// PowerLoopAvx512 without the range tests, with fewer steps and all n
/// elements done, for elements known to be in range and a multiplier in
/// (2^-100, 2^100): mul * 2^(k/16) from a 16-entry table scaled by `mul`
/// and read by one permutation, 2^(r/16), |r| <= 1/2, from a series in r
/// to the 5th power, and 2^(k div 16) put on by scaling. Its relative error
/// stays below 2e-13; the wider tie margin of kWideTieMargin double units
/// covers that several times over.
template <class Slow>
inline uint32_t PowerLoopInRangeAvx512(const float* a, double scale, double log2Base, double mul, uint32_t n,
                                       float* out, Slow slow) {
  constexpr double l = 0x1.62e42fefa39efp-1 / 16.0;  // ln 2 / 16
  const __m512d c1 = _mm512_set1_pd(l), c2 = _mm512_set1_pd(l * l / 2), c3 = _mm512_set1_pd(l * l * l / 6),
                c4 = _mm512_set1_pd(l * l * l * l / 24), c5 = _mm512_set1_pd(l * l * l * l * l / 120),
                one = _mm512_set1_pd(1.0);
  // y16 = 16 * a * scale * log2(base) in one product: within a few units
  // of the two-step value, far inside the margin.
  const __m512d log2B16 = _mm512_set1_pd(scale * log2Base * 16.0);
  const __m512d shifter = _mm512_set1_pd(0x1.8p52), sixteenth = _mm512_set1_pd(1.0 / 16.0);
  const __m512d mulD = _mm512_set1_pd(mul);
  const __m512d table0 = _mm512_mul_pd(mulD, _mm512_load_pd(fastpow::kExp2Table16.v)),
                table1 = _mm512_mul_pd(mulD, _mm512_load_pd(fastpow::kExp2Table16.v + 8));
  for (uint32_t j = 0; j < n; j += 8) {
    // (The last eight may be fewer: masked load and store.)
    const __mmask8 lanes = j + 8 <= n ? 0xFF : static_cast<__mmask8>((1u << (n - j)) - 1);
    const __m256 x = _mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, a + j));
    const __m512d y16 = _mm512_mul_pd(_mm512_cvtps_pd(x), log2B16);
    const __m512d t = _mm512_add_pd(y16, shifter);
    const __m512d kd = _mm512_sub_pd(t, shifter);
    const __m512d r = _mm512_sub_pd(y16, kd);
    __m512d p = _mm512_fmadd_pd(r, c5, c4);
    p = _mm512_fmadd_pd(r, p, c3);
    p = _mm512_fmadd_pd(r, p, c2);
    p = _mm512_fmadd_pd(r, p, c1);
    p = _mm512_fmadd_pd(r, p, one);
    // k mod 16 sits in the low bits of t (the permutation reads four).
    const __m512d entry = _mm512_permutex2var_pd(table0, _mm512_castpd_si512(t), table1);
    const __m512d q = _mm512_scalef_pd(_mm512_mul_pd(entry, p), _mm512_mul_pd(kd, sixteenth));
    const __mmask8 bad = NearWideTieAvx512(q) & lanes;
    _mm512_mask_storeu_ps(out + j, lanes, _mm512_castps256_ps512(_mm512_cvtpd_ps(q)));
    if (bad != 0) {
      for (int k = 0; k < 8; ++k)
        if (bad & (1 << k)) slow(j + k);
    }
  }
  return n;
}

/// kCent^i for i = 0..31: the powers of the double constant, taken in
/// extended precision where the compiler has it and rounded once.
struct alignas(64) TCentPowers {
  double v[32];
};
inline constexpr TCentPowers kCentPowers = [] {
  TCentPowers t{};
  long double p = 1.0L;
  for (int i = 0; i < 32; ++i) {
    t.v[i] = static_cast<double>(p);
    p *= static_cast<long double>(kCent);
  }
  return t;
}();

/// Eight elements of CentsLoopTableAvx512: the Singles, and in `bad` the
/// lanes of `lanes` that need the exact power.
template <int entries>
inline __m256 CentsEightAvx512(__m256 c, __mmask8 lanes, const __m512d* table, __m512d shifter, __mmask8& bad) {
  constexpr double l = fastpow::kLog2Cent * 0x1.62e42fefa39efp-1;  // ln kCent
  const __m512d c1 = _mm512_set1_pd(l), c2 = _mm512_set1_pd(l * l / 2), c3 = _mm512_set1_pd(l * l * l / 6);
  const __m512d x = _mm512_cvtps_pd(c);
  const __m512d t = _mm512_add_pd(x, shifter);
  const __m512d r = _mm512_sub_pd(x, _mm512_sub_pd(t, shifter));
  // kCent^r - 1, less its rounding: r (l + r (l^2/2 + r l^3/6)).
  const __m512d p = _mm512_mul_pd(r, _mm512_fmadd_pd(r, _mm512_fmadd_pd(r, c3, c2), c1));
  const __m512i idx = _mm512_castpd_si512(t);
  __m512d entry = _mm512_permutex2var_pd(table[0], idx, table[1]);
  if constexpr (entries == 32)
    entry = _mm512_mask_blend_pd(_mm512_test_epi64_mask(idx, _mm512_set1_epi64(16)), entry,
                                 _mm512_permutex2var_pd(table[2], idx, table[3]));
  const __m512d q = _mm512_fmadd_pd(entry, p, entry);
  bad = NearWideTieAvx512(q) & lanes;
  return _mm512_cvtpd_ps(q);
}

/// Single(inc * kCent^cents[j]) for j < n, for cents in range whose
/// nearest whole values k all lie in k0 .. k0 + entries - 1 (entries 16 or
/// 32): inc * kCent^k from a table, inc * kCent^k0 times kCent^(k - k0),
/// read by permutation, times kCent^r, |r| <= 1/2, from its series to the
/// 3rd power. The table's entries (one fast power and two products) and the
/// series keep the result within about a hundred double units, far inside
/// the tie margin of kWideTieMargin units. Does all n elements.
template <int entries, class Slow>
inline uint32_t CentsLoopTableAvx512(float inc, const float* cents, double k0, uint32_t n, float* out, Slow slow) {
  static_assert(entries == 16 || entries == 32);
  const __m512d base = _mm512_set1_pd(static_cast<double>(inc) * fastpow::Exp2Of(k0 * fastpow::kLog2Cent));
  __m512d table[entries / 8];
  for (int i = 0; i < entries / 8; ++i) table[i] = _mm512_mul_pd(base, _mm512_load_pd(kCentPowers.v + 8 * i));
  // x + shifter rounds x to a whole k and leaves k - k0 in the low bits.
  const __m512d shifter = _mm512_set1_pd(0x1.8p52 - k0);
  uint32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    __mmask8 bad;
    const __m256 f = CentsEightAvx512<entries>(_mm256_loadu_ps(cents + j), 0xFF, table, shifter, bad);
    _mm256_storeu_ps(out + j, f);
    if (bad != 0) {
      for (int k = 0; k < 8; ++k)
        if (bad & (1 << k)) slow(j + k);
    }
  }
  if (j < n) {  // (the last few: masked load and store)
    const auto lanes = static_cast<__mmask8>((1u << (n - j)) - 1);
    __mmask8 bad;
    const __m256 f = CentsEightAvx512<entries>(_mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, cents + j)), lanes,
                                               table, shifter, bad);
    _mm512_mask_storeu_ps(out + j, lanes, _mm512_castps256_ps512(f));
    for (int k = 0; k < 8; ++k)
      if (bad & (1 << k)) slow(j + k);
  }
  return n;
}

/// CentsTimesEach's work with the range tests only where some element
/// needs them, and from a table of whole cents where the cents span few.
/// `span`, where known, bounds the cents (else they are looked through).
template <class Slow>
inline uint32_t CentsRunAvx512(float inc, const float* cents, uint32_t n, float* out, Slow slow,
                               const TValueSpan& span) {
  constexpr double kLimit = 100000.0;
  float least = span.least, most = span.most;
  const bool spanned = span.known || (n >= 8 && SpanOfAvx2(cents, n, least, most));
  if (spanned && PowerInRange(least, most, 1.0, fastpow::kLog2Cent, kLimit, inc)) {
    // Every element rounds to a k from k0 to floor(most) + 1.
    const double k0 = std::floor(static_cast<double>(least));
    const double span = std::floor(static_cast<double>(most)) + 1.0 - k0;
    if (span < 16.0) return CentsLoopTableAvx512<16>(inc, cents, k0, n, out, slow);
    if (span < 32.0) return CentsLoopTableAvx512<32>(inc, cents, k0, n, out, slow);
    return PowerLoopInRangeAvx512(cents, 1.0, fastpow::kLog2Cent, inc, n, out, slow);
  }
  return PowerLoopAvx512(cents, 1.0, fastpow::kLog2Cent, kLimit, inc, n, out, slow);
}

/// PowerLoopAvx512 with the range tests only where some element needs them.
template <class Slow>
inline uint32_t PowerRunAvx512(const float* a, double scale, double log2Base, double limit, double mul, uint32_t n,
                               float* out, Slow slow) {
  float least, most;
  if (n >= 8 && SpanOfAvx2(a, n, least, most) && PowerInRange(least, most, scale, log2Base, limit, mul))
    return PowerLoopInRangeAvx512(a, scale, log2Base, mul, n, out, slow);
  return PowerLoopAvx512(a, scale, log2Base, limit, mul, n, out, slow);
}

}  // namespace

uint32_t CentsEightsAvx512(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span) {
  return CentsRunAvx512(
      inc, cents, n, out, [&](uint32_t k) { out[k] = CentsTimesOf(inc, cents[k]); }, span);
}

uint32_t CentibelEightsAvx512(const float* a, double depth, uint32_t n, float* out) {
  return PowerRunAvx512(a, depth, fastpow::kLog2Centibel, 50000.0, 1.0, n, out,
                        [&](uint32_t k) { out[k] = CentibelPowerOf(static_cast<double>(a[k]) * depth); });
}

}  // namespace vstklm::simd
