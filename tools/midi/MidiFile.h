// Reading Standard MIDI Files (format 0 and 1) into one time-ordered list of
// channel messages with their times in seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vstklm::midi {

/// Raised for a file that is not a readable Standard MIDI File; the message
/// says what is wrong and where.
class MidiFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// One channel message of the file at its place in time.
struct MidiEvent {
  double Seconds = 0.0;  // from the start of the file, tempo map applied
  uint64_t Tick = 0;     // absolute tick in the file's time base
  uint16_t Track = 0;    // index of the track chunk it came from
  uint8_t Status = 0;    // full status byte (running status resolved)
  uint8_t Data1 = 0;
  uint8_t Data2 = 0;     // 0 for the one-data-byte messages

  uint8_t Channel() const { return Status & 0x0F; }
  uint8_t Kind() const { return Status & 0xF0; }
};

/// A whole file: its header facts and every channel message of every track
/// merged in time order. Events at the same tick keep the order of their
/// tracks, and inside a track the order of the file.
struct MidiFile {
  int Format = 0;
  int TrackCount = 0;
  /// Ticks per quarter note; 0 when the file counts in SMPTE time.
  int TicksPerQuarter = 0;
  /// Frames per second (24, 25, 29.97 or 30) and ticks per frame for a file
  /// in SMPTE time; 0 otherwise.
  double SmpteFps = 0.0;
  int TicksPerFrame = 0;
  /// Number of tempo changes found (all tracks).
  int TempoChanges = 0;
  std::vector<MidiEvent> Events;
  /// Time of the latest event of the file, end-of-track marks included.
  double EndSeconds = 0.0;
  uint64_t EndTick = 0;
};

/// Parses a file held in memory; throws `MidiFileError`.
MidiFile ParseMidiFile(std::span<const uint8_t> bytes);

/// Reads and parses a file from disk; throws `MidiFileError` (also when the
/// file cannot be read).
MidiFile LoadMidiFile(const std::string& path);

/// Number of data bytes that follow a channel status byte (1 or 2).
constexpr int ChannelDataBytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace vstklm::midi
