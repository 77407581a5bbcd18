// Helpers of the generated songs: a small deterministic random generator
// and a triangle wave for controller sweeps.
#pragma once

#include <cstdint>

namespace vstklm::midigen {

/// A small deterministic generator (SplitMix64), so the files never depend
/// on the standard library's distributions.
class Random {
public:
  explicit Random(uint64_t seed) : State(seed) {}
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// A whole number from `low` to `high`, both included.
  int Range(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  /// True with a chance of `percent` in 100.
  bool Chance(int percent) { return Range(0, 99) < percent; }

private:
  uint64_t State;
};

/// A triangle wave from `low` to `high` and back over `period` ticks.
inline int Triangle(uint64_t tick, uint64_t period, int low, int high) {
  uint64_t phase = tick % period;
  uint64_t half = period / 2;
  uint64_t rise = phase < half ? phase : period - phase;
  return low + static_cast<int>(static_cast<uint64_t>(high - low) * rise / half);
}

}  // namespace vstklm::midigen
