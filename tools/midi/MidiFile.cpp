#include "tools/midi/MidiFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vstklm::midi {

namespace {

constexpr uint32_t DefaultTempo = 500000;  // microseconds per quarter note (120 BPM)

std::string Hex(unsigned value) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << value;
  return s.str();
}

/// Bounds-checked reading through one chunk of the file. Every failure
/// names the byte offset in the file.
class ChunkReader {
public:
  ChunkReader(std::span<const uint8_t> bytes, size_t fileOffset, std::string where)
      : Bytes(bytes), Base(fileOffset), Where(std::move(where)) {}

  bool AtEnd() const { return Pos >= Bytes.size(); }
  size_t Remaining() const { return Bytes.size() - Pos; }

  uint8_t Byte() {
    if (AtEnd()) Fail("unexpected end of data");
    return Bytes[Pos++];
  }
  uint8_t Peek() const { return Bytes[Pos]; }

  /// A variable-length quantity: at most four bytes, seven bits each.
  uint32_t VarLen() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = Byte();
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return value;
    }
    Fail("variable-length number longer than four bytes");
  }

  void Skip(uint32_t count, const char* what) {
    if (count > Remaining())
      Fail(std::string(what) + " of " + std::to_string(count) + " bytes runs past the end");
    Pos += count;
  }

  std::span<const uint8_t> Take(uint32_t count, const char* what) {
    size_t start = Pos;
    Skip(count, what);
    return Bytes.subspan(start, count);
  }

  [[noreturn]] void Fail(const std::string& message) const {
    throw MidiFileError(Where + " at byte " + std::to_string(Base + Pos) + ": " + message);
  }

private:
  std::span<const uint8_t> Bytes;
  size_t Base;
  std::string Where;
  size_t Pos = 0;
};

uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         uint32_t{b[at + 3]};
}
uint16_t Be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

struct TempoChange {
  uint64_t Tick;
  uint16_t Track;
  uint32_t Order;  // position inside its track
  uint32_t MicrosPerQuarter;
};

/// A raw event of one track before the tempo map is applied.
struct RawEvent {
  uint64_t Tick;
  uint16_t Track;
  uint32_t Order;
  uint8_t Status, Data1, Data2;
};

/// Reads one track chunk: its channel messages, its tempo changes and the
/// tick where it ends.
uint64_t ReadTrack(std::span<const uint8_t> data, size_t fileOffset, uint16_t track,
                   std::vector<RawEvent>& events, std::vector<TempoChange>& tempos) {
  ChunkReader in(data, fileOffset, "track " + std::to_string(track + 1));
  uint64_t tick = 0;
  uint8_t running = 0;
  uint32_t order = 0;
  while (!in.AtEnd()) {
    tick += in.VarLen();
    uint8_t status = in.Byte();
    if (status < 0x80) {
      if (!running) in.Fail("data byte " + Hex(status) + " without a running status");
      // Running status: this byte is already the first data byte.
      uint8_t d1 = status;
      uint8_t d2 = ChannelDataBytes(running) == 2 ? in.Byte() : 0;
      if (d2 & 0x80) in.Fail("data byte " + Hex(d2) + " has its top bit set");
      events.push_back({tick, track, order++, running, d1, d2});
      continue;
    }
    if (status < 0xF0) {
      uint8_t d1 = in.Byte();
      uint8_t d2 = ChannelDataBytes(status) == 2 ? in.Byte() : 0;
      if ((d1 | d2) & 0x80)
        in.Fail("data byte of status " + Hex(status) + " has its top bit set");
      running = status;
      events.push_back({tick, track, order++, status, d1, d2});
      continue;
    }
    // System exclusive and meta events do not touch the running status:
    // strictly they cancel it, but files that go on with data bytes after a
    // meta event exist, and a data byte there can mean nothing else.
    if (status == 0xF0 || status == 0xF7) {
      in.Skip(in.VarLen(), "system exclusive message");
    } else if (status == 0xFF) {
      uint8_t type = in.Byte();
      uint32_t length = in.VarLen();
      std::span<const uint8_t> body = in.Take(length, "meta event");
      if (type == 0x2F) return tick;  // end of track: anything after it is ignored
      if (type == 0x51) {
        if (length != 3) in.Fail("tempo event with " + std::to_string(length) + " bytes");
        uint32_t micros = (uint32_t{body[0]} << 16) | (uint32_t{body[1]} << 8) | body[2];
        if (micros == 0) in.Fail("tempo of zero microseconds per quarter note");
        tempos.push_back({tick, track, order++, micros});
      }
    } else {
      in.Fail("status byte " + Hex(status) + " is not allowed in a MIDI file");
    }
  }
  return tick;  // a track without an end-of-track mark ends at its last event
}

/// Converts ticks to seconds with the merged tempo map (or the fixed SMPTE
/// rate). Queries must come in non-decreasing tick order.
class TempoMap {
public:
  TempoMap(std::vector<TempoChange> changes, int ticksPerQuarter, double secondsPerTickSmpte)
      : Changes(std::move(changes)), Tpq(ticksPerQuarter), SmpteTick(secondsPerTickSmpte) {
    std::sort(Changes.begin(), Changes.end(), [](const TempoChange& a, const TempoChange& b) {
      if (a.Tick != b.Tick) return a.Tick < b.Tick;
      if (a.Track != b.Track) return a.Track < b.Track;
      return a.Order < b.Order;
    });
  }

  double Seconds(uint64_t tick) {
    if (Tpq == 0) return static_cast<double>(tick) * SmpteTick;
    // Changes at the same tick as the event take effect before it; the last
    // of several changes at one tick wins.
    while (Next < Changes.size() && Changes[Next].Tick <= tick) {
      const TempoChange& c = Changes[Next++];
      SegmentStart += TicksToSeconds(c.Tick - SegmentTick);
      SegmentTick = c.Tick;
      Micros = c.MicrosPerQuarter;
    }
    return SegmentStart + TicksToSeconds(tick - SegmentTick);
  }

private:
  double TicksToSeconds(uint64_t ticks) const {
    return static_cast<double>(ticks) * static_cast<double>(Micros) /
           (1.0e6 * static_cast<double>(Tpq));
  }

  std::vector<TempoChange> Changes;
  int Tpq;
  double SmpteTick;
  size_t Next = 0;
  uint64_t SegmentTick = 0;
  double SegmentStart = 0.0;
  uint32_t Micros = DefaultTempo;
};

}  // namespace

MidiFile ParseMidiFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd"))
    throw MidiFileError("not a MIDI file (no MThd header)");
  uint32_t headerLength = Be32(bytes, 4);
  if (headerLength < 6) throw MidiFileError("MIDI header is too short");
  if (headerLength > bytes.size() - 8) throw MidiFileError("MIDI header runs past the end");

  MidiFile file;
  file.Format = Be16(bytes, 8);
  file.TrackCount = Be16(bytes, 10);
  uint16_t division = Be16(bytes, 12);
  if (file.Format > 1)
    throw MidiFileError("MIDI file format " + std::to_string(file.Format) +
                        " is not supported (only 0 and 1)");
  if (file.Format == 0 && file.TrackCount != 1)
    throw MidiFileError("MIDI file format 0 must have one track, header says " +
                        std::to_string(file.TrackCount));

  double smpteTickSeconds = 0.0;
  if (division & 0x8000) {
    int fps = -static_cast<int8_t>(division >> 8);
    int tpf = division & 0xFF;
    if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
      throw MidiFileError("unknown SMPTE frame rate " + std::to_string(fps));
    if (tpf == 0) throw MidiFileError("SMPTE division with zero ticks per frame");
    file.SmpteFps = fps == 29 ? 30000.0 / 1001.0 : fps;
    file.TicksPerFrame = tpf;
    smpteTickSeconds = 1.0 / (file.SmpteFps * tpf);
  } else {
    if (division == 0) throw MidiFileError("MIDI division of zero ticks per quarter note");
    file.TicksPerQuarter = division;
  }

  std::vector<RawEvent> raw;
  std::vector<TempoChange> tempos;
  size_t pos = 8 + headerLength;
  int tracksRead = 0;
  while (tracksRead < file.TrackCount) {
    if (bytes.size() - pos < 8)
      throw MidiFileError("file ends after " + std::to_string(tracksRead) + " of " +
                          std::to_string(file.TrackCount) + " tracks");
    uint32_t length = Be32(bytes, pos + 4);
    bool isTrack = std::equal(bytes.begin() + pos, bytes.begin() + pos + 4, "MTrk");
    if (length > bytes.size() - pos - 8) {
      throw MidiFileError((isTrack ? "track " + std::to_string(tracksRead + 1) : "chunk") +
                          " at byte " + std::to_string(pos) + " is truncated (" +
                          std::to_string(length) + " bytes announced, " +
                          std::to_string(bytes.size() - pos - 8) + " present)");
    }
    if (isTrack) {
      uint64_t end = ReadTrack(bytes.subspan(pos + 8, length), pos + 8,
                               static_cast<uint16_t>(tracksRead), raw, tempos);
      file.EndTick = std::max(file.EndTick, end);
      ++tracksRead;
    }
    // Chunks of other types are skipped, as the file format asks.
    pos += 8 + size_t{length};
  }

  std::stable_sort(raw.begin(), raw.end(), [](const RawEvent& a, const RawEvent& b) {
    if (a.Tick != b.Tick) return a.Tick < b.Tick;
    if (a.Track != b.Track) return a.Track < b.Track;
    return a.Order < b.Order;
  });
  file.TempoChanges = static_cast<int>(tempos.size());
  TempoMap map(std::move(tempos), file.TicksPerQuarter, smpteTickSeconds);
  file.Events.reserve(raw.size());
  for (const RawEvent& r : raw) {
    file.Events.push_back({map.Seconds(r.Tick), r.Tick, r.Track, r.Status, r.Data1, r.Data2});
  }
  if (!raw.empty()) file.EndTick = std::max(file.EndTick, raw.back().Tick);
  file.EndSeconds = map.Seconds(file.EndTick);
  return file;
}

MidiFile LoadMidiFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw MidiFileError("cannot open MIDI file \"" + path + "\"");
  // MIDI files are small; anything this large is not one.
  constexpr std::streamoff MaxBytes = 256 << 20;
  std::streamoff size = in.tellg();
  if (size > MaxBytes) throw MidiFileError(path + ": too large for a MIDI file");
  in.seekg(0);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw MidiFileError("cannot read MIDI file \"" + path + "\"");
  try {
    return ParseMidiFile(bytes);
  } catch (const MidiFileError& e) {
    throw MidiFileError(path + ": " + e.what());
  }
}

}  // namespace vstklm::midi
