// Delay line of the reverb tank with three read taps.
#pragma once

#include <cstdint>

#include "reverb/BufferIndex.h"
#include "reverb/ReverbBuffer.h"

namespace vstklm {

/// Circular delay of `fBufferSize` samples whose buffer is also read at
/// three taps (`fIndex2` to `fIndex4`) that keep a fixed distance from the
/// write position `fIndex1`. Empty until its first `SetBufferSize`; an
/// empty line answers 0 from `Process` and from every tap.
class TDelayLine4Tap {
 public:
  TDelayLine4Tap() { SetIndex(0.0f, 0.0f, 0.0f); }

  /// Rounds `Value` to whole samples (halves to even), resizes and clears
  /// the buffer and sets all indices to 0.
  void SetBufferSize(float Value);
  /// Makes room for a later `SetBufferSize(Value)` without allocating.
  void Reserve(float Value) { buffer.Reserve(RoundToSamples(Value)); }
  /// Zeroes the buffer; size and indices stay.
  void Clear() { buffer.Clear(); }
  /// Restarts the write position at 0 and sets the taps to the rounded
  /// positions (kept inside the buffer); the buffer is not cleared.
  void SetIndex(float Index2, float Index3, float Index4);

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
    return y;
  }

  float GetValue1() const { return buffer[fIndex2]; }
  float GetValue2() const { return buffer[fIndex3]; }
  float GetValue3() const { return buffer[fIndex4]; }

  /// For processing runs of frames in place of `Process`: the samples
  /// themselves, how many frames may pass before an index wraps, and the
  /// step of every index by a run of frames (at most `BufferSize()`).
  float* Data() { return &buffer[0]; }
  int32_t FramesBeforeWrap() const { return StepsBeforeWrap(buffer.Size(), fIndex1, fIndex2, fIndex3, fIndex4); }
  void Advance(int32_t frames) { AdvanceIndicesBy(frames, buffer.Size(), fIndex1, fIndex2, fIndex3, fIndex4); }

  int32_t BufferSize() const { return buffer.Size(); }
  int32_t Index1() const { return fIndex1; }
  int32_t Index2() const { return fIndex2; }
  int32_t Index3() const { return fIndex3; }
  int32_t Index4() const { return fIndex4; }
  size_t Capacity() const { return buffer.Capacity(); }

 private:
  TReverbBuffer buffer;
  int32_t fIndex1 = 0;
  int32_t fIndex2 = 0;
  int32_t fIndex3 = 0;
  int32_t fIndex4 = 0;
};

}  // namespace vstklm
