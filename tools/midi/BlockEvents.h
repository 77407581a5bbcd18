// Placing timed MIDI events on sample frames and handing them out block by
// block, each with its offset inside its block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/midi/MidiFile.h"

namespace vstklm::midi {

/// A channel message at an absolute sample frame.
struct FrameEvent {
  int64_t Frame = 0;
  uint8_t Status = 0, Data1 = 0, Data2 = 0;
};

/// The frame of a time in seconds at `sampleRate`: rounded to the nearest
/// frame, halves to even; negative times give frame 0.
int64_t SecondsToFrame(double seconds, double sampleRate);

/// All events of a file on frames, in the file's order.
std::vector<FrameEvent> ToFrameEvents(const std::vector<MidiEvent>& events, double sampleRate);

/// Walks frame-ordered events in consecutive blocks starting at frame 0.
/// `Next(n)` answers the events of frames [start, start + n) and moves the
/// start on by n; an event exactly on a block boundary belongs to the block
/// that starts there, at offset 0.
class BlockEventCursor {
public:
  explicit BlockEventCursor(std::span<const FrameEvent> events) : Events(events) {}

  std::span<const FrameEvent> Next(int frames);
  /// First frame of the block that `Next` last answered.
  int64_t BlockStart() const { return Start; }
  /// Offset of `event` inside that block (an event that came out of order
  /// and lies before the block is played at its start).
  int32_t Offset(const FrameEvent& event) const {
    return event.Frame > Start ? static_cast<int32_t>(event.Frame - Start) : 0;
  }
  /// Events not yet handed out.
  size_t Pending() const { return Events.size() - Pos; }

private:
  std::span<const FrameEvent> Events;
  size_t Pos = 0;
  int64_t Start = 0;
  int64_t End = 0;
};

}  // namespace vstklm::midi
