// Delay line of the early reflections with six weighted read taps.
#pragma once

#include <cstdint>

#include "reverb/BufferIndex.h"
#include "reverb/ReverbBuffer.h"

namespace vstklm {

/// Circular delay of `fBufferSize` samples whose buffer is also read at six
/// taps (`fIndex2` to `fIndex7`) that keep a fixed distance from the write
/// position `fIndex1`; `BufferValues` sums the taps with falling weights.
/// Empty until its first `SetBufferSize`; an empty line answers 0.
class TDelayLine8Tap {
 public:
  TDelayLine8Tap() { SetIndex(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f); }

  /// Rounds `Value` to whole samples (halves to even), resizes and clears
  /// the buffer and sets all indices to 0.
  void SetBufferSize(float Value);
  /// Makes room for a later `SetBufferSize(Value)` without allocating.
  void Reserve(float Value) { buffer.Reserve(RoundToSamples(Value)); }
  /// Zeroes the buffer; size and indices stay.
  void Clear() { buffer.Clear(); }
  /// Restarts the write position at 0 and sets the six taps to the rounded
  /// positions (kept inside the buffer); the buffer is not cleared.
  void SetIndex(float Index2, float Index3, float Index4, float Index5, float Index6,
                float Index7);

  /// Stores `input` and returns the input of `fBufferSize` samples earlier.
  float Process(float input) {
    if (buffer.Empty()) return 0.0f;
    const float y = buffer[fIndex1];
    buffer[fIndex1] = input;
    const int32_t size = buffer.Size();
    AdvanceIndex(fIndex1, size);
    AdvanceIndex(fIndex2, size);
    AdvanceIndex(fIndex3, size);
    AdvanceIndex(fIndex4, size);
    AdvanceIndex(fIndex5, size);
    AdvanceIndex(fIndex6, size);
    AdvanceIndex(fIndex7, size);
    return y;
  }

  /// The six taps weighted 0.6, 0.4, 0.3, 0.3, 0.1 and 0.1, summed in double
  /// from the first tap on and stored as Single.
  float BufferValues() const {
    return WeightedTaps(buffer[fIndex2], buffer[fIndex3], buffer[fIndex4], buffer[fIndex5], buffer[fIndex6],
                        buffer[fIndex7]);
  }
  /// The weighted sum of BufferValues for six tap values.
  static float WeightedTaps(float t1, float t2, float t3, float t4, float t5, float t6) {
    return static_cast<float>(static_cast<double>(t1) * 0.6 + static_cast<double>(t2) * 0.4 +
                              static_cast<double>(t3) * 0.3 + static_cast<double>(t4) * 0.3 +
                              static_cast<double>(t5) * 0.1 + static_cast<double>(t6) * 0.1);
  }

  /// For processing runs of frames in place of `Process`: the samples
  /// themselves, how many frames may pass before an index wraps, and the
  /// step of every index by a run of frames (at most `BufferSize()`).
  float* Data() { return &buffer[0]; }
  int32_t FramesBeforeWrap() const {
    return StepsBeforeWrap(buffer.Size(), fIndex1, fIndex2, fIndex3, fIndex4, fIndex5, fIndex6, fIndex7);
  }
  void Advance(int32_t frames) {
    AdvanceIndicesBy(frames, buffer.Size(), fIndex1, fIndex2, fIndex3, fIndex4, fIndex5, fIndex6, fIndex7);
  }

  int32_t BufferSize() const { return buffer.Size(); }
  int32_t Index1() const { return fIndex1; }
  /// Tap `n` (1 to 6) as an index into the buffer.
  int32_t Tap(int n) const;
  size_t Capacity() const { return buffer.Capacity(); }

 private:
  TReverbBuffer buffer;
  int32_t fIndex1 = 0;
  int32_t fIndex2 = 0;
  int32_t fIndex3 = 0;
  int32_t fIndex4 = 0;
  int32_t fIndex5 = 0;
  int32_t fIndex6 = 0;
  int32_t fIndex7 = 0;
};

}  // namespace vstklm
