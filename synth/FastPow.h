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

#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>

#include "synth/EngineMath.h"

namespace vstklm {

namespace fastpow {

/// 2^(j/64), j = 0..63, correctly rounded.
inline constexpr double kExp2Table[64] = {
    0x1.0000000000000p+0,
    0x1.02c9a3e778061p+0,
    0x1.059b0d3158574p+0,
    0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0,
    0x1.0e3ec32d3d1a2p+0,
    0x1.11301d0125b51p+0,
    0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0,
    0x1.1a35beb6fcb75p+0,
    0x1.1d4873168b9aap+0,
    0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0,
    0x1.26b4565e27cddp+0,
    0x1.29e9df51fdee1p+0,
    0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0,
    0x1.33c08b26416ffp+0,
    0x1.371a7373aa9cbp+0,
    0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0,
    0x1.4160a21f72e2ap+0,
    0x1.44e086061892dp+0,
    0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0,
    0x1.4f9b2769d2ca7p+0,
    0x1.5342b569d4f82p+0,
    0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0,
    0x1.5e76f15ad2148p+0,
    0x1.6247eb03a5585p+0,
    0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0,
    0x1.6dfb23c651a2fp+0,
    0x1.71f75e8ec5f74p+0,
    0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0,
    0x1.7e2f336cf4e62p+0,
    0x1.82589994cce13p+0,
    0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0,
    0x1.8f1ae99157736p+0,
    0x1.93737b0cdc5e5p+0,
    0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0,
    0x1.a0c667b5de565p+0,
    0x1.a5503b23e255dp+0,
    0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0,
    0x1.b33a2b84f15fbp+0,
    0x1.b7f76f2fb5e47p+0,
    0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0,
    0x1.c67f12e57d14bp+0,
    0x1.cb720dcef9069p+0,
    0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0,
    0x1.da9e603db3285p+0,
    0x1.dfc97337b9b5fp+0,
    0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0,
    0x1.efa1bee615a27p+0,
    0x1.f50765b6e4540p+0,
    0x1.fa7c1819e90d8p+0
};

/// log2(1.000577789) and log2(1.011579454) of the double constants.
inline constexpr double kLog2Cent = 0x1.b4e80235ff6c3p-11;
inline constexpr double kLog2Centibel = 0x1.1021e142d195ep-6;

/// 2^y for |y| < 1000, relative error about 1e-15.
inline double Exp2(double y) {
  // k = round(64 y); r = y - k/64 lies in [-1/128, 1/128] and is exact.
  const double shifter = 0x1.8p52;
  const double kd = (y * 64.0 + shifter) - shifter;
  const int64_t k = static_cast<int64_t>(kd);
  const double r = y - kd * (1.0 / 64.0);
  const double z = r * 0x1.62e42fefa39efp-1;  // r ln 2
  const double p =
      1.0 + z * (1.0 + z * (0.5 + z * (1.0 / 6 + z * (1.0 / 24 + z * (1.0 / 120 + z * (1.0 / 720))))));
  // Scale by 2^(k div 64) through the exponent bits.
  const int64_t e = k >> 6;
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
  return kExp2Table[k & 63] * p * scale;
}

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

}  // namespace vstklm
