// The least and the largest of a run of values, handed from the loop that
// computed the values to one that needs their range.
#pragma once

namespace vstklm::simd {

/// The least and the largest of a run of values; `known` only where they
/// were taken over every value of the run and none was NaN.
struct TValueSpan {
  float least = 0.0f, most = 0.0f;
  bool known = false;
};

}  // namespace vstklm::simd
