// Writing Standard MIDI Files: tracks of timed events turned into the bytes
// of a format 0 or format 1 file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vstklm::midi {

/// Collects events per track at absolute ticks and writes the file. Events
/// may be added in any order: each track is sorted by tick when written,
/// events at the same tick keeping the order in which they were added.
/// Every track gets its end-of-track mark at its last event (or at the tick
/// set with `EndTrackAt`, when later).
class MidiWriter {
public:
  /// `format` 0 (one track) or 1; `ticksPerQuarter` the time base.
  explicit MidiWriter(int format = 1, uint16_t ticksPerQuarter = 480);

  /// Adds a track; answers its index. Track 0 exists from the start.
  int AddTrack();
  int TrackCount() const { return static_cast<int>(Tracks.size()); }

  /// A channel message; `data2` is left out for the one-data-byte kinds.
  void Channel(int track, uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2 = 0);
  void NoteOn(int track, uint64_t tick, int channel, int key, int velocity);
  void NoteOff(int track, uint64_t tick, int channel, int key, int velocity = 64);
  /// A note-on at `tick` and its note-off `length` ticks later.
  void Note(int track, uint64_t tick, uint64_t length, int channel, int key, int velocity);
  void Control(int track, uint64_t tick, int channel, int controller, int value);
  void Program(int track, uint64_t tick, int channel, int program);
  /// Pitch wheel from -8192 to 8191 (0 is the centre).
  void PitchBend(int track, uint64_t tick, int channel, int bend);

  /// Tempo in microseconds per quarter note.
  void Tempo(int track, uint64_t tick, uint32_t microsPerQuarter);
  /// A meta event of any type (text 0x01, track name 0x03, ...).
  void Meta(int track, uint64_t tick, uint8_t type, const std::vector<uint8_t>& data);
  void TrackName(int track, const std::string& name);
  /// A system exclusive message: `data` after the F0 (or F7) byte.
  void SysEx(int track, uint64_t tick, const std::vector<uint8_t>& data, bool escape = false);
  /// Bytes written as they stand after the event's delta time (for tests
  /// that need malformed or unusual events).
  void Raw(int track, uint64_t tick, std::initializer_list<uint8_t> bytes);

  /// The track's end-of-track mark comes no earlier than `tick`.
  void EndTrackAt(int track, uint64_t tick);

  /// The complete file. With `runningStatus` repeated channel status bytes
  /// are left out.
  std::vector<uint8_t> Bytes(bool runningStatus = true) const;
  /// Writes `Bytes()` to a file; throws std::runtime_error when it cannot.
  void Save(const std::string& path, bool runningStatus = true) const;

  /// A variable-length quantity as the file format stores it.
  static void AppendVarLen(std::vector<uint8_t>& out, uint32_t value);

private:
  struct Event {
    uint64_t Tick;
    std::vector<uint8_t> Bytes;
    bool IsChannel;  // may take part in running status
  };
  struct Track {
    std::vector<Event> Events;
    uint64_t EndTick = 0;
  };
  void Add(int track, uint64_t tick, std::vector<uint8_t> bytes, bool isChannel);
  Track& At(int track);

  int Format;
  uint16_t Division;
  std::vector<Track> Tracks;
};

}  // namespace vstklm::midi
