// The output rate of an engine and the lengths that follow from it.
#pragma once

#include <cstdint>

namespace vstklm {

/// The output rate the engine renders at, and the lengths derived from it
/// when it is set.
struct TEngineRate {
  uint32_t samplesPerSec = 44100;
  uint32_t samplesPerSec_2 = 0;  ///< half the rate, at most 20000
  uint32_t noteShutOff = 0;      ///< samples in 50 ms: the longest cut

  /// The rate as a divisor: 1 for a rate of 0.
  double Positive() const { return samplesPerSec == 0 ? 1.0 : static_cast<double>(samplesPerSec); }
};

}  // namespace vstklm
