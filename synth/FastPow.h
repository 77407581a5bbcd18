// Exact-result shortcuts for the two powers the voice loop evaluates per
// sample: the pitch factor 1.000577789^cents applied to an increment, and
// the gain 1.011579454^x of the LFO volume modulation.
//
// Both results are Singles computed from a double power. A fast 2^y
// (table and polynomial, relative error below 1e-14) gives the double; when
// it lies so close to the middle between two Singles that the platform's
// own pow could round to the other one, the platform's pow is used. The
// answers are therefore exactly those of Single(x * pow(base, e)) with the
// platform's pow, only cheaper.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>

#include "synth/EngineMath.h"
#include "synth/ValueSpan.h"

#include "synth/VectorLevel.h"

namespace vstklm {

namespace fastpow {

/// 2^(j/256), j = 0..255, correctly rounded.
inline constexpr double kExp2Table[256] = {
    0x1.0000000000000p+0,
    0x1.00b1afa5abcbfp+0,
    0x1.0163da9fb3335p+0,
    0x1.02168143b0281p+0,
    0x1.02c9a3e778061p+0,
    0x1.037d42e11bbccp+0,
    0x1.04315e86e7f85p+0,
    0x1.04e5f72f654b1p+0,
    0x1.059b0d3158574p+0,
    0x1.0650a0e3c1f89p+0,
    0x1.0706b29ddf6dep+0,
    0x1.07bd42b72a836p+0,
    0x1.0874518759bc8p+0,
    0x1.092bdf66607e0p+0,
    0x1.09e3ecac6f383p+0,
    0x1.0a9c79b1f3919p+0,
    0x1.0b5586cf9890fp+0,
    0x1.0c0f145e46c85p+0,
    0x1.0cc922b7247f7p+0,
    0x1.0d83b23395decp+0,
    0x1.0e3ec32d3d1a2p+0,
    0x1.0efa55fdfa9c5p+0,
    0x1.0fb66affed31bp+0,
    0x1.1073028d7233ep+0,
    0x1.11301d0125b51p+0,
    0x1.11edbab5e2ab6p+0,
    0x1.12abdc06c31ccp+0,
    0x1.136a814f204abp+0,
    0x1.1429aaea92de0p+0,
    0x1.14e95934f312ep+0,
    0x1.15a98c8a58e51p+0,
    0x1.166a45471c3c2p+0,
    0x1.172b83c7d517bp+0,
    0x1.17ed48695bbc0p+0,
    0x1.18af9388c8deap+0,
    0x1.1972658375d2fp+0,
    0x1.1a35beb6fcb75p+0,
    0x1.1af99f8138a1cp+0,
    0x1.1bbe084045cd4p+0,
    0x1.1c82f95281c6bp+0,
    0x1.1d4873168b9aap+0,
    0x1.1e0e75eb44027p+0,
    0x1.1ed5022fcd91dp+0,
    0x1.1f9c18438ce4dp+0,
    0x1.2063b88628cd6p+0,
    0x1.212be3578a819p+0,
    0x1.21f49917ddc96p+0,
    0x1.22bdda27912d1p+0,
    0x1.2387a6e756238p+0,
    0x1.2451ffb82140ap+0,
    0x1.251ce4fb2a63fp+0,
    0x1.25e85711ece75p+0,
    0x1.26b4565e27cddp+0,
    0x1.2780e341ddf29p+0,
    0x1.284dfe1f56381p+0,
    0x1.291ba7591bb70p+0,
    0x1.29e9df51fdee1p+0,
    0x1.2ab8a66d10f13p+0,
    0x1.2b87fd0dad990p+0,
    0x1.2c57e39771b2fp+0,
    0x1.2d285a6e4030bp+0,
    0x1.2df961f641589p+0,
    0x1.2ecafa93e2f56p+0,
    0x1.2f9d24abd886bp+0,
    0x1.306fe0a31b715p+0,
    0x1.31432edeeb2fdp+0,
    0x1.32170fc4cd831p+0,
    0x1.32eb83ba8ea32p+0,
    0x1.33c08b26416ffp+0,
    0x1.3496266e3fa2dp+0,
    0x1.356c55f929ff1p+0,
    0x1.36431a2de883bp+0,
    0x1.371a7373aa9cbp+0,
    0x1.37f26231e754ap+0,
    0x1.38cae6d05d866p+0,
    0x1.39a401b7140efp+0,
    0x1.3a7db34e59ff7p+0,
    0x1.3b57fbfec6cf4p+0,
    0x1.3c32dc313a8e5p+0,
    0x1.3d0e544ede173p+0,
    0x1.3dea64c123422p+0,
    0x1.3ec70df1c5175p+0,
    0x1.3fa4504ac801cp+0,
    0x1.40822c367a024p+0,
    0x1.4160a21f72e2ap+0,
    0x1.423fb2709468ap+0,
    0x1.431f5d950a897p+0,
    0x1.43ffa3f84b9d4p+0,
    0x1.44e086061892dp+0,
    0x1.45c2042a7d232p+0,
    0x1.46a41ed1d0057p+0,
    0x1.4786d668b3237p+0,
    0x1.486a2b5c13cd0p+0,
    0x1.494e1e192aed2p+0,
    0x1.4a32af0d7d3dep+0,
    0x1.4b17dea6db7d7p+0,
    0x1.4bfdad5362a27p+0,
    0x1.4ce41b817c114p+0,
    0x1.4dcb299fddd0dp+0,
    0x1.4eb2d81d8abffp+0,
    0x1.4f9b2769d2ca7p+0,
    0x1.508417f4531eep+0,
    0x1.516daa2cf6642p+0,
    0x1.5257de83f4eefp+0,
    0x1.5342b569d4f82p+0,
    0x1.542e2f4f6ad27p+0,
    0x1.551a4ca5d920fp+0,
    0x1.56070dde910d2p+0,
    0x1.56f4736b527dap+0,
    0x1.57e27dbe2c4cfp+0,
    0x1.58d12d497c7fdp+0,
    0x1.59c0827ff07ccp+0,
    0x1.5ab07dd485429p+0,
    0x1.5ba11fba87a03p+0,
    0x1.5c9268a5946b7p+0,
    0x1.5d84590998b93p+0,
    0x1.5e76f15ad2148p+0,
    0x1.5f6a320dceb71p+0,
    0x1.605e1b976dc09p+0,
    0x1.6152ae6cdf6f4p+0,
    0x1.6247eb03a5585p+0,
    0x1.633dd1d1929fdp+0,
    0x1.6434634ccc320p+0,
    0x1.652b9febc8fb7p+0,
    0x1.6623882552225p+0,
    0x1.671c1c70833f6p+0,
    0x1.68155d44ca973p+0,
    0x1.690f4b19e9538p+0,
    0x1.6a09e667f3bcdp+0,
    0x1.6b052fa75173ep+0,
    0x1.6c012750bdabfp+0,
    0x1.6cfdcddd47645p+0,
    0x1.6dfb23c651a2fp+0,
    0x1.6ef9298593ae5p+0,
    0x1.6ff7df9519484p+0,
    0x1.70f7466f42e87p+0,
    0x1.71f75e8ec5f74p+0,
    0x1.72f8286ead08ap+0,
    0x1.73f9a48a58174p+0,
    0x1.74fbd35d7cbfdp+0,
    0x1.75feb564267c9p+0,
    0x1.77024b1ab6e09p+0,
    0x1.780694fde5d3fp+0,
    0x1.790b938ac1cf6p+0,
    0x1.7a11473eb0187p+0,
    0x1.7b17b0976cfdbp+0,
    0x1.7c1ed0130c132p+0,
    0x1.7d26a62ff86f0p+0,
    0x1.7e2f336cf4e62p+0,
    0x1.7f3878491c491p+0,
    0x1.80427543e1a12p+0,
    0x1.814d2add106d9p+0,
    0x1.82589994cce13p+0,
    0x1.8364c1eb941f7p+0,
    0x1.8471a4623c7adp+0,
    0x1.857f4179f5b21p+0,
    0x1.868d99b4492edp+0,
    0x1.879cad931a436p+0,
    0x1.88ac7d98a6699p+0,
    0x1.89bd0a478580fp+0,
    0x1.8ace5422aa0dbp+0,
    0x1.8be05bad61778p+0,
    0x1.8cf3216b5448cp+0,
    0x1.8e06a5e0866d9p+0,
    0x1.8f1ae99157736p+0,
    0x1.902fed0282c8ap+0,
    0x1.9145b0b91ffc6p+0,
    0x1.925c353aa2fe2p+0,
    0x1.93737b0cdc5e5p+0,
    0x1.948b82b5f98e5p+0,
    0x1.95a44cbc8520fp+0,
    0x1.96bdd9a7670b3p+0,
    0x1.97d829fde4e50p+0,
    0x1.98f33e47a22a2p+0,
    0x1.9a0f170ca07bap+0,
    0x1.9b2bb4d53fe0dp+0,
    0x1.9c49182a3f090p+0,
    0x1.9d674194bb8d5p+0,
    0x1.9e86319e32323p+0,
    0x1.9fa5e8d07f29ep+0,
    0x1.a0c667b5de565p+0,
    0x1.a1e7aed8eb8bbp+0,
    0x1.a309bec4a2d33p+0,
    0x1.a42c980460ad8p+0,
    0x1.a5503b23e255dp+0,
    0x1.a674a8af46052p+0,
    0x1.a799e1330b358p+0,
    0x1.a8bfe53c12e59p+0,
    0x1.a9e6b5579fdbfp+0,
    0x1.ab0e521356ebap+0,
    0x1.ac36bbfd3f37ap+0,
    0x1.ad5ff3a3c2774p+0,
    0x1.ae89f995ad3adp+0,
    0x1.afb4ce622f2ffp+0,
    0x1.b0e07298db666p+0,
    0x1.b20ce6c9a8952p+0,
    0x1.b33a2b84f15fbp+0,
    0x1.b468415b749b1p+0,
    0x1.b59728de5593ap+0,
    0x1.b6c6e29f1c52ap+0,
    0x1.b7f76f2fb5e47p+0,
    0x1.b928cf22749e4p+0,
    0x1.ba5b030a1064ap+0,
    0x1.bb8e0b79a6f1fp+0,
    0x1.bcc1e904bc1d2p+0,
    0x1.bdf69c3f3a207p+0,
    0x1.bf2c25bd71e09p+0,
    0x1.c06286141b33dp+0,
    0x1.c199bdd85529cp+0,
    0x1.c2d1cd9fa652cp+0,
    0x1.c40ab5fffd07ap+0,
    0x1.c544778fafb22p+0,
    0x1.c67f12e57d14bp+0,
    0x1.c7ba88988c933p+0,
    0x1.c8f6d9406e7b5p+0,
    0x1.ca3405751c4dbp+0,
    0x1.cb720dcef9069p+0,
    0x1.ccb0f2e6d1675p+0,
    0x1.cdf0b555dc3fap+0,
    0x1.cf3155b5bab74p+0,
    0x1.d072d4a07897cp+0,
    0x1.d1b532b08c968p+0,
    0x1.d2f87080d89f2p+0,
    0x1.d43c8eacaa1d6p+0,
    0x1.d5818dcfba487p+0,
    0x1.d6c76e862e6d3p+0,
    0x1.d80e316c98398p+0,
    0x1.d955d71ff6075p+0,
    0x1.da9e603db3285p+0,
    0x1.dbe7cd63a8315p+0,
    0x1.dd321f301b460p+0,
    0x1.de7d5641c0658p+0,
    0x1.dfc97337b9b5fp+0,
    0x1.e11676b197d17p+0,
    0x1.e264614f5a129p+0,
    0x1.e3b333b16ee12p+0,
    0x1.e502ee78b3ff6p+0,
    0x1.e653924676d76p+0,
    0x1.e7a51fbc74c83p+0,
    0x1.e8f7977cdb740p+0,
    0x1.ea4afa2a490dap+0,
    0x1.eb9f4867cca6ep+0,
    0x1.ecf482d8e67f1p+0,
    0x1.ee4aaa2188510p+0,
    0x1.efa1bee615a27p+0,
    0x1.f0f9c1cb6412ap+0,
    0x1.f252b376bba97p+0,
    0x1.f3ac948dd7274p+0,
    0x1.f50765b6e4540p+0,
    0x1.f6632798844f8p+0,
    0x1.f7bfdad9cbe14p+0,
    0x1.f91d802243c89p+0,
    0x1.fa7c1819e90d8p+0,
    0x1.fbdba3692d514p+0,
    0x1.fd3c22b8f71f1p+0,
    0x1.fe9d96b2a23d9p+0
};

/// 2^(j/size), j = 0..size-1, aligned for vector loads.
template <int size>
struct alignas(64) TExp2Steps {
  static_assert(256 % size == 0);
  double v[size];
};
template <int size>
constexpr TExp2Steps<size> Exp2Steps() {
  TExp2Steps<size> t{};
  for (int j = 0; j < size; ++j) t.v[j] = kExp2Table[256 / size * j];
  return t;
}
inline constexpr TExp2Steps<32> kExp2Table32 = Exp2Steps<32>();
inline constexpr TExp2Steps<16> kExp2Table16 = Exp2Steps<16>();

/// log2(1.000577789) and log2(1.011579454) of the double constants.
inline constexpr double kLog2Cent = 0x1.b4e80235ff6c3p-11;
inline constexpr double kLog2Centibel = 0x1.1021e142d195ep-6;

/// 2^y for |y| < 1000, relative error about 1e-15.
inline double Exp2(double y) {
  // k = round(256 y); r = y - k/256 lies in [-1/512, 1/512] and is exact.
  const double shifter = 0x1.8p52;
  const double kd = (y * 256.0 + shifter) - shifter;
  const int64_t k = static_cast<int64_t>(kd);
  const double r = y - kd * (1.0 / 256.0);
  const double z = r * 0x1.62e42fefa39efp-1;  // r ln 2, |z| < 0.00136
  const double p = 1.0 + z * (1.0 + z * (0.5 + z * (1.0 / 6 + z * (1.0 / 24))));
  // Scale by 2^(k div 256) through the exponent bits.
  const int64_t e = k >> 8;
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
  return kExp2Table[k & 255] * p * scale;
}

/// The distance from a Single tie, in double units, inside which the
/// shortest fast power hands the element to the exact one.
inline constexpr int64_t kWideTieMargin = 4096;

/// True when rounding `q` to a Single could go either way for a value
/// within about 1000 double units of `q`, or `q` is not a normal value of
/// the Single range: then the exact platform result must be computed.
inline bool NearSingleTie(double q) {
  const uint64_t bits = std::bit_cast<uint64_t>(q);
  const uint32_t exponent = static_cast<uint32_t>((bits >> 52) & 0x7FF);
  // Normal Singles have double exponents 1023-126 .. 1023+127.
  if (exponent < 1023 - 125 || exponent > 1023 + 126) return true;
  const uint64_t low = bits & ((uint64_t{1} << 29) - 1);
  const uint64_t tie = uint64_t{1} << 28;
  const uint64_t dist = low > tie ? low - tie : tie - low;
  return dist <= 1024;
}

}  // namespace fastpow

/// Single(inc * 1.000577789^cents), as computed with the platform's pow.
inline float CentsTimes(float inc, float cents) {
  if (std::fabs(cents) < 100000.0f) {
    const double q = static_cast<double>(inc) * fastpow::Exp2(static_cast<double>(cents) * fastpow::kLog2Cent);
    if (!fastpow::NearSingleTie(q)) return static_cast<float>(q);
  }
  return static_cast<float>(static_cast<double>(inc) * std::pow(kCent, static_cast<double>(cents)));
}

/// Single(1.011579454^x), as computed with the platform's pow.
inline float CentibelPower(double x) {
  if (std::fabs(x) < 50000.0) {
    const double q = fastpow::Exp2(x * fastpow::kLog2Centibel);
    if (!fastpow::NearSingleTie(q)) return static_cast<float>(q);
  }
  return static_cast<float>(std::pow(kCentibel, x));
}

#ifdef VSTKLM_AVX2_KERNELS
/// The vector form of the two powers, four at a time: out[j] :=
/// Single(mul * 2^(a[j] * scale * log2Base)) for the elements whose fast
/// result cannot round differently from the platform's (|a[j] * scale|
/// below `limit`, not near a Single tie, in the normal Single range);
/// `slow(j)` stores the others. Answers the elements done (the rest is for
/// the caller).
template <bool checked, class Slow>
VSTKLM_TARGET_AVX2 inline uint32_t PowerLoopAvx2(const float* a, double scale, double log2Base, double limit,
                                                double mul, uint32_t n, float* out, Slow slow) {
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
        one, _mm256_mul_pd(z, _mm256_add_pd(one, _mm256_mul_pd(z, _mm256_add_pd(half, _mm256_mul_pd(z, _mm256_add_pd(sixth, _mm256_mul_pd(z, twentyFourth))))))));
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

/// The least and the largest of a[0..n), n >= 8; false when one of them
/// is NaN.
VSTKLM_TARGET_AVX2 inline bool SpanOfAvx2(const float* a, uint32_t n, float& least, float& most) {
  __m256 lo = _mm256_loadu_ps(a), hi = lo, nan = _mm256_cmp_ps(lo, lo, _CMP_UNORD_Q);
  uint32_t j = 8;
  for (; j + 8 <= n; j += 8) {
    const __m256 x = _mm256_loadu_ps(a + j);
    lo = _mm256_min_ps(lo, x);
    hi = _mm256_max_ps(hi, x);
    nan = _mm256_or_ps(nan, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
  }
  if (_mm256_movemask_ps(nan) != 0) return false;
  alignas(32) float l[8], h[8];
  _mm256_store_ps(l, lo);
  _mm256_store_ps(h, hi);
  least = l[0], most = h[0];
  for (int k = 1; k < 8; ++k) least = std::min(least, l[k]), most = std::max(most, h[k]);
  for (; j < n; ++j) {
    if (a[j] != a[j]) return false;
    least = std::min(least, a[j]), most = std::max(most, a[j]);
  }
  return true;
}

/// Whether values from `least` to `most` keep |a * scale| below `limit`
/// and mul * 2^(a * scale * log2Base) well inside the normal Single range:
/// then the power loops need only the tie test.
inline bool PowerInRange(float least, float most, double scale, double log2Base, double limit, double mul) {
  if (!(mul > 0x1p-100 && mul < 0x1p100)) return false;
  const double x0 = static_cast<double>(least) * scale, x1 = static_cast<double>(most) * scale;
  if (!(std::fabs(x0) < limit && std::fabs(x1) < limit)) return false;
  // log2(mul) lies within 1 of its binary exponent.
  const double m = static_cast<double>(static_cast<int>((std::bit_cast<uint64_t>(mul) >> 52) & 0x7FF) - 1023);
  const double y0 = x0 * log2Base, y1 = x1 * log2Base;
  // 2^-125 .. 2^127 is the normal range the tie test can trust.
  return std::min(y0, y1) + m > -120.0 && std::max(y0, y1) + m + 1.0 < 120.0;
}

/// Whether every element of a[0..n) is in the range of PowerInRange (no
/// NaN).
VSTKLM_TARGET_AVX2 inline bool PowerInRangeAvx2(const float* a, double scale, double log2Base, double limit,
                                                double mul, uint32_t n) {
  float least, most;
  return n >= 8 && SpanOfAvx2(a, n, least, most) && PowerInRange(least, most, scale, log2Base, limit, mul);
}

/// PowerLoopAvx2 with the range tests only where some element needs them.
template <class Slow>
VSTKLM_TARGET_AVX2 inline uint32_t PowerRunAvx2(const float* a, double scale, double log2Base, double limit,
                                                double mul, uint32_t n, float* out, Slow slow) {
  if (PowerInRangeAvx2(a, scale, log2Base, limit, mul, n))
    return PowerLoopAvx2<false>(a, scale, log2Base, limit, mul, n, out, slow);
  return PowerLoopAvx2<true>(a, scale, log2Base, limit, mul, n, out, slow);
}

// (The compiler's own 512-bit conversions and shifts start from an
// undefined vector, which it then reports as maybe unset.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
/// PowerLoopAvx2<true> (every range test) eight at a time with the 512-bit
/// vector unit: 2^(k/32) from a 32-entry table read by permutation and 2^r,
/// |r| <= 1/64, from its series to the 5th power (relative error below
/// 1e-14, far inside the tie margin).
template <class Slow>
VSTKLM_TARGET_AVX512 inline uint32_t PowerLoopAvx512(const float* a, double scale, double log2Base, double limit,
                                                    double mul, uint32_t n, float* out, Slow slow) {
  const __m512d scaleD = _mm512_set1_pd(scale), log2B32 = _mm512_set1_pd(log2Base * 32.0);
  const __m512d shifter = _mm512_set1_pd(0x1.8p52);
  const __m512d ln2By32 = _mm512_set1_pd(0x1.62e42fefa39efp-1 / 32.0), one = _mm512_set1_pd(1.0),
                half = _mm512_set1_pd(0.5);
  const __m512d c3 = _mm512_set1_pd(1.0 / 6), c4 = _mm512_set1_pd(1.0 / 24), c5 = _mm512_set1_pd(1.0 / 120);
  const __m512d mulD = _mm512_set1_pd(mul), limitD = _mm512_set1_pd(limit);
  const double* e = fastpow::kExp2Table32.v;
  const __m512d table[4] = {_mm512_load_pd(e), _mm512_load_pd(e + 8), _mm512_load_pd(e + 16),
                            _mm512_load_pd(e + 24)};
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
VSTKLM_TARGET_AVX512 inline __mmask8 NearWideTieAvx512(__m512d q) {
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
VSTKLM_TARGET_AVX512 inline uint32_t PowerLoopInRangeAvx512(const float* a, double scale, double log2Base, double mul,
                                                           uint32_t n, float* out, Slow slow) {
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
VSTKLM_TARGET_AVX512 inline __m256 CentsEightAvx512(__m256 c, __mmask8 lanes, const __m512d* table, __m512d shifter,
                                                   __mmask8& bad) {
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
VSTKLM_TARGET_AVX512 inline uint32_t CentsLoopTableAvx512(float inc, const float* cents, double k0, uint32_t n,
                                                         float* out, Slow slow) {
  static_assert(entries == 16 || entries == 32);
  const __m512d base = _mm512_set1_pd(static_cast<double>(inc) * fastpow::Exp2(k0 * fastpow::kLog2Cent));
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
    const __m256 f = CentsEightAvx512<entries>(_mm512_castps512_ps256(_mm512_maskz_loadu_ps(lanes, cents + j)),
                                               lanes, table, shifter, bad);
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
VSTKLM_TARGET_AVX512 inline uint32_t CentsRunAvx512(float inc, const float* cents, uint32_t n, float* out,
                                                   Slow slow, const TValueSpan& span) {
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
VSTKLM_TARGET_AVX512 inline uint32_t PowerRunAvx512(const float* a, double scale, double log2Base, double limit,
                                                   double mul, uint32_t n, float* out, Slow slow) {
  if (PowerInRangeAvx2(a, scale, log2Base, limit, mul, n))
    return PowerLoopInRangeAvx512(a, scale, log2Base, mul, n, out, slow);
  return PowerLoopAvx512(a, scale, log2Base, limit, mul, n, out, slow);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

/// out[j] := Single(inc * 1.000577789^cents[j]) (inc itself where cents[j]
/// is 0) for j < n, every element computed: exactly CentsTimes for each.
/// `span`, where known, holds every element's value between its bounds.
inline void CentsTimesEach(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span = {});

/// Where a run holds runs of equal values (slow LFO steps, no envelope
/// change), a power per run is enough: equal inputs give equal factors,
/// zeros of either sign included (NaNs never compare equal, so each is its
/// own run). These helpers answer false, doing nothing, when there are too
/// many runs for that to pay.
namespace runs {

constexpr uint32_t kBlock = 256;
/// Runs pay when they are this long on average.
constexpr uint32_t kRunsPay = 4;

#ifdef VSTKLM_AVX2_KERNELS
// (values[0..m) are all set before `each` reads them; the compiler cannot
// tell.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
/// kRunPrefix[mask][i]: the set bits of `mask` below bit i.
struct alignas(64) TRunPrefix {
  uint8_t v[128][8];
  constexpr const uint8_t* operator[](uint32_t mask) const { return v[mask]; }
};
inline constexpr TRunPrefix kRunPrefix = [] {
  TRunPrefix t{};
  for (uint32_t mask = 0; mask < 128; ++mask)
    for (uint32_t i = 0; i < 8; ++i) t.v[mask][i] = static_cast<uint8_t>(std::popcount(mask & ((1u << i) - 1)));
  return t;
}();

/// For n <= kBlock: `each(values, m, results)` computes the m run values,
/// which are then spread over out[0..n).
template <class Each>
VSTKLM_TARGET_AVX2 inline bool ByRunAvx2(const float* a, uint32_t n, float* out, Each each) {
  uint32_t at[kBlock + 1];
  float values[kBlock], results[kBlock + 8];  // (eight read from any run number)
  // Where the values change: bit k of masks[x] for element 1 + 8x + k.
  uint32_t masks[kBlock / 8 + 1];
  uint32_t changes = 0, w = 0, j = 1;
  for (; j + 8 <= n; j += 8, ++w) {
    masks[w] = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(a + j - 1), _CMP_NEQ_UQ)));
    changes += static_cast<uint32_t>(std::popcount(masks[w]));
  }
  masks[w] = 0;
  for (uint32_t k = 0; j + k < n; ++k) masks[w] |= static_cast<uint32_t>(a[j + k] != a[j + k - 1]) << k;
  changes += static_cast<uint32_t>(std::popcount(masks[w]));
  if (changes * kRunsPay >= n) return false;
  uint32_t m = 1;
  at[0] = 0;
  for (uint32_t x = 0; x <= w; ++x)
    for (uint32_t mask = masks[x]; mask != 0; mask &= mask - 1)
      at[m++] = 1 + 8 * x + static_cast<uint32_t>(std::countr_zero(mask));
  for (uint32_t k = 0; k < m; ++k) values[k] = a[at[k]];
  each(values, m, results);
  // Each element takes its run's result. Within eight elements the run
  // numbers rise by the changes before each, so one permutation of eight
  // neighbouring results serves them.
  uint32_t run = 0, g = 0;
  for (; 8 * g + 8 <= n; ++g) {
    const __m256i rel =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kRunPrefix[masks[g] & 0x7F])));
    _mm256_storeu_ps(out + 8 * g, _mm256_permutevar8x32_ps(_mm256_loadu_ps(results + run), rel));
    run += static_cast<uint32_t>(std::popcount(masks[g]));
  }
  for (uint32_t x = 8 * g; x < n; ++x) out[x] = results[run + kRunPrefix[masks[g] & 0x7F][x - 8 * g]];
  return true;
}
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

/// The same for any n, a block at a time; without the vector unit's help
/// only when few values change.
template <class Each>
inline bool ByRun(const float* a, uint32_t n, float* out, Each each) {
  // Where the first values already change too often for runs to pay, the
  // rest is not looked through.
  constexpr uint32_t kPrefix = 32;
  if (n >= 2 * kPrefix) {
    uint32_t changes = 0;
    for (uint32_t j = 1; j <= kPrefix; ++j) changes += a[j] != a[j - 1];
    if (changes * kRunsPay >= kPrefix) return false;
  }
#ifdef VSTKLM_AVX2_KERNELS
  if (render::HaveAvx2()) {
    // Blocks go one by one until one has too many runs; the rest is
    // computed element by element.
    for (uint32_t b = 0; b < n; b += kBlock) {
      const uint32_t len = std::min(kBlock, n - b);
      if (!ByRunAvx2(a + b, len, out + b, each)) {
        each(a + b, n - b, out + b);
        return true;
      }
    }
    return true;
  }
#endif
  uint32_t changes = 0;
  for (uint32_t k = 1; k < n; ++k) changes += a[k] != a[k - 1];
  if (n == 0 || changes * kRunsPay >= n) return false;
  float values[kBlock], results[kBlock];
  uint8_t at[kBlock];
  for (uint32_t b = 0; b < n; b += kBlock) {
    const uint32_t len = std::min(kBlock, n - b);
    const float* x = a + b;
    uint32_t m = 0;
    values[0] = x[0];
    at[0] = 0;
    for (uint32_t j = 1; j < len; ++j) {
      m += x[j] != x[j - 1];
      values[m] = x[j];
      at[j] = static_cast<uint8_t>(m);
    }
    each(values, m + 1, results);
    for (uint32_t j = 0; j < len; ++j) out[b + j] = results[at[j]];
  }
  return true;
}

}  // namespace runs

/// The same for j < n, one power per run of equal cents where that pays.
/// (The runs' values lie within the bounds of all.)
inline void CentsTimesRun(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span = {}) {
  auto each = [inc, &span](const float* c, uint32_t m, float* o) { CentsTimesEach(inc, c, m, o, span); };
  if (!runs::ByRun(cents, n, out, each)) CentsTimesEach(inc, cents, n, out, span);
}

inline void CentsTimesEach(float inc, const float* cents, uint32_t n, float* out, const TValueSpan& span) {
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (render::HaveAvx512())
    j = CentsRunAvx512(inc, cents, n, out, [&](uint32_t k) { out[k] = CentsTimes(inc, cents[k]); }, span);
  if (render::HaveAvx2())  // (the rest of the wider form's work)
    j += PowerRunAvx2(cents + j, 1.0, fastpow::kLog2Cent, 100000.0, inc, n - j, out + j,
                      [&, j](uint32_t k) { out[j + k] = CentsTimes(inc, cents[j + k]); });
#endif
#ifdef VSTKLM_SSE2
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
        one, _mm_mul_pd(z, _mm_add_pd(one, _mm_mul_pd(z, _mm_add_pd(half, _mm_mul_pd(z, _mm_add_pd(sixth, _mm_mul_pd(z, twentyFourth))))))));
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
#endif
  for (; j < n; ++j) out[j] = cents[j] != 0.0f ? CentsTimes(inc, cents[j]) : inc;
}

/// out[j] := CentibelPower(a[j] * depth) for j < n: the LFO volume factors
/// of n LFO values.
inline void CentibelPowerEach(const float* a, double depth, uint32_t n, float* out) {
  uint32_t j = 0;
#ifdef VSTKLM_AVX2_KERNELS
  if (render::HaveAvx512())
    j = PowerRunAvx512(a, depth, fastpow::kLog2Centibel, 50000.0, 1.0, n, out,
                       [&](uint32_t k) { out[k] = CentibelPower(static_cast<double>(a[k]) * depth); });
  if (render::HaveAvx2())  // (the rest of the wider form's work)
    j += PowerRunAvx2(a + j, depth, fastpow::kLog2Centibel, 50000.0, 1.0, n - j, out + j,
                      [&, j](uint32_t k) { out[j + k] = CentibelPower(static_cast<double>(a[j + k]) * depth); });
#endif
  // Equal values give equal factors: one power per new value.
  for (; j < n; ++j)
    out[j] = j > 0 && a[j] == a[j - 1] ? out[j - 1] : CentibelPower(static_cast<double>(a[j]) * depth);
}

/// The same, one power per run of equal values where that pays.
inline void CentibelPowerRun(const float* a, double depth, uint32_t n, float* out) {
  auto each = [depth](const float* x, uint32_t m, float* o) { CentibelPowerEach(x, depth, m, o); };
  if (!runs::ByRun(a, n, out, each)) CentibelPowerEach(a, depth, n, out);
}

}  // namespace vstklm
