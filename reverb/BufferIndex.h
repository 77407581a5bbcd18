// Index arithmetic shared by the circular buffers of the reverb.
#pragma once

#include <cmath>
#include <cstdint>

namespace vstklm {

/// Rounds a length or tap position given in samples to a whole number of
/// samples, halves to even. Negative values and NaN give 0; values beyond the
/// 32-bit range are held at its top.
inline int32_t RoundToSamples(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 2147483520.0f) return 2147483520;
  return static_cast<int32_t>(std::nearbyint(value));
}

/// Rounds a tap position and keeps it inside a buffer of `bufferSize`
/// samples, so that reading the tap and stepping it stay in range.
inline int32_t TapIndex(float value, int32_t bufferSize) {
  const int32_t tap = RoundToSamples(value);
  const int32_t last = bufferSize > 0 ? bufferSize - 1 : 0;
  return tap > last ? last : tap;
}

/// Moves an index on by one sample: the last position wraps to 0.
inline void AdvanceIndex(int32_t& index, int32_t bufferSize) {
  index = (index == bufferSize - 1) ? 0 : index + 1;
}

/// One Schroeder allpass step on the buffer sample `stored`: answers the
/// output and leaves the new buffer sample in `stored`.
inline float AllpassStep(float& stored, float feedback, float input) {
  const float y = stored + input * -feedback;
  stored = input + y * feedback;
  return y;
}

/// The position an index holds after one more sample.
inline int32_t NextIndex(int32_t index, int32_t bufferSize) {
  return (index == bufferSize - 1) ? 0 : index + 1;
}

/// Moves an index on by `frames` samples, at most `bufferSize` of them.
inline void AdvanceIndexBy(int32_t& index, int32_t frames, int32_t bufferSize) {
  index += frames;
  if (index >= bufferSize) index -= bufferSize;
}

/// AdvanceIndexBy for every index of one buffer.
template <typename... Index>
inline void AdvanceIndicesBy(int32_t frames, int32_t bufferSize, Index&... index) {
  (AdvanceIndexBy(index, frames, bufferSize), ...);
}

/// How many samples the indices can step before the first of them reaches
/// the last position, where its next step wraps.
template <typename... Index>
inline int32_t StepsBeforeWrap(int32_t bufferSize, Index... index) {
  int32_t highest = 0;
  ((highest = index > highest ? index : highest), ...);
  return bufferSize - 1 - highest;
}

}  // namespace vstklm
