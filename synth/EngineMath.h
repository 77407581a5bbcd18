// Number conversions and unit constants shared by the engine's sources.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vstklm {

/// 2^(1/1200): one cent as a ratio; x cents (or timecents) is kCent^x.
constexpr double kCent = 1.000577789;
/// 10^(1/200): x centibels of attenuation is kCentibel^(-x).
constexpr double kCentibel = 1.011579454;
/// The reference frequency of absolute cents, Hz.
constexpr double kAbsCentHz = 8.176;
/// One period of the 2000-entry LFO table in a phase with 16 fractional
/// bits: 2000 * 65536.
constexpr double kLfoPeriodPhase = 131072000.0;

/// Round half to even, saturated to the 32-bit signed range (NaN gives 0).
inline int32_t RoundI32(double x) {
  if (!(x == x)) return 0;
  const double r = std::nearbyint(x);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

/// Round half to even, saturated to the 32-bit unsigned range.
inline uint32_t RoundU32(double x) {
  if (!(x == x) || x <= 0.0) return 0;
  const double r = std::nearbyint(x);
  if (r >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

/// Truncation toward zero, saturated to the 32-bit signed range.
inline int32_t TruncI32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

/// 2^(v/1200) as a Single: seconds of v timecents, or the ratio of v cents.
inline float TimeCents(double v) { return static_cast<float>(std::pow(kCent, v)); }

}  // namespace vstklm
