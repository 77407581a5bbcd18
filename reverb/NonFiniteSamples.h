// Samples that are not finite numbers, taken out of a buffer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vstklm {

/// Turns every sample of x[0..n) that is infinite or not a number into
/// silence; answers whether there was one. A buffer without one is only
/// read, in a loop the compiler can turn into vector code.
inline bool SilenceNonFinite(float* x, int32_t n) {
  bool finite = true;
  for (int32_t i = 0; i < n; ++i) finite &= std::fabs(x[i]) <= std::numeric_limits<float>::max();
  if (finite) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) x[i] = 0.0f;
  return true;
}

}  // namespace vstklm
