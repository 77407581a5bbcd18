// Number conversions shared by the engine's sources: rounding and
// truncation to integers as the engine's rules take them, and timecents.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "synth/common/Units.h"

namespace vstklm {

/// Rounds to the nearest integer in the current rounding mode (halves to
/// even by default), for |x| below 2^62.
inline int64_t RoundNear64(double x) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
  return _mm_cvtsd_si64(_mm_set_sd(x));
#else
  return static_cast<int64_t>(std::nearbyint(x));
#endif
}

/// Round half to even, saturated to the 32-bit signed range (NaN gives 0).
inline int32_t RoundI32(double x) {
  if (x > -4e18 && x < 4e18) {
    const int64_t r = RoundNear64(x);
    if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
  }
  if (!(x == x)) return 0;
  return x > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
}

/// Round half to even, saturated to the 32-bit unsigned range (NaN and
/// values not above 0 give 0).
inline uint32_t RoundU32(double x) {
  if (!(x > 0.0)) return 0;
  if (x < 4e18) {
    const int64_t r = RoundNear64(x);
    return r >= int64_t{std::numeric_limits<uint32_t>::max()} ? std::numeric_limits<uint32_t>::max()
                                                               : static_cast<uint32_t>(r);
  }
  return std::numeric_limits<uint32_t>::max();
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
