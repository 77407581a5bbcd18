// Schroeder allpass of the reverb's input diffusion.
#pragma once

#include <cstdint>

#include "reverb/BufferIndex.h"
#include "reverb/ReverbBuffer.h"

namespace vstklm {

/// Schroeder allpass over a circular buffer of `fBufferSize` samples with
/// feedback `fFeedback`. Empty until its first `SetBufferSize`; an empty
/// allpass answers 0.
class TAllpass {
 public:
  TAllpass() = default;

  /// Rounds `Value` to whole samples (halves to even), resizes and clears
  /// the buffer and restarts the index at 0.
  void SetBufferSize(float Value);
  /// Makes room for a later `SetBufferSize(Value)` without allocating.
  void Reserve(float Value) { buffer.Reserve(RoundToSamples(Value)); }
  /// Zeroes the buffer; size and index stay.
  void Clear() { buffer.Clear(); }
  void SetFeedback(float feedback) { fFeedback = feedback; }

  float Process(float input) {
    if (buffer.Empty()) return 0.0f;
    const float y = AllpassStep(buffer[fIndex], fFeedback, input);
    AdvanceIndex(fIndex, buffer.Size());
    return y;
  }

  /// For processing runs of frames in place of `Process`: the samples
  /// themselves, how many frames may pass before an index wraps, and the
  /// step of every index by a run of frames (at most `BufferSize()`).
  float* Data() { return &buffer[0]; }
  int32_t FramesBeforeWrap() const { return StepsBeforeWrap(buffer.Size(), fIndex); }
  void Advance(int32_t frames) { AdvanceIndicesBy(frames, buffer.Size(), fIndex); }

  int32_t BufferSize() const { return buffer.Size(); }
  int32_t Index() const { return fIndex; }
  float Feedback() const { return fFeedback; }
  size_t Capacity() const { return buffer.Capacity(); }

 private:
  TReverbBuffer buffer;
  int32_t fIndex = 0;
  float fFeedback = 0.5f;
};

}  // namespace vstklm
