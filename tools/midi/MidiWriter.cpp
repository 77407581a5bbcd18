#include "tools/midi/MidiWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vstklm::midi {

namespace {

uint8_t Clamp7(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }

void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

constexpr uint32_t MaxVarLen = 0x0FFFFFFF;

}  // namespace

MidiWriter::MidiWriter(int format, uint16_t ticksPerQuarter)
    : Format(format), Division(ticksPerQuarter), Tracks(1) {
  if (format != 0 && format != 1) throw std::invalid_argument("MIDI format must be 0 or 1");
  if (ticksPerQuarter == 0 || ticksPerQuarter > 0x7FFF)
    throw std::invalid_argument("ticks per quarter note must be 1 to 32767");
}

int MidiWriter::AddTrack() {
  if (Format == 0) throw std::logic_error("a format 0 file has one track");
  Tracks.emplace_back();
  return TrackCount() - 1;
}

MidiWriter::Track& MidiWriter::At(int track) {
  if (track < 0 || track >= TrackCount()) throw std::out_of_range("no such track");
  return Tracks[static_cast<size_t>(track)];
}

void MidiWriter::Add(int track, uint64_t tick, std::vector<uint8_t> bytes, bool isChannel) {
  At(track).Events.push_back({tick, std::move(bytes), isChannel});
}

void MidiWriter::Channel(int track, uint64_t tick, uint8_t status, uint8_t data1,
                         uint8_t data2) {
  if (status < 0x80 || status >= 0xF0) throw std::invalid_argument("not a channel status");
  std::vector<uint8_t> b{status, static_cast<uint8_t>(data1 & 0x7F)};
  if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
    b.push_back(static_cast<uint8_t>(data2 & 0x7F));
  Add(track, tick, std::move(b), true);
}

void MidiWriter::NoteOn(int track, uint64_t tick, int channel, int key, int velocity) {
  Channel(track, tick, static_cast<uint8_t>(0x90 | (channel & 15)), Clamp7(key),
          Clamp7(velocity));
}

void MidiWriter::NoteOff(int track, uint64_t tick, int channel, int key, int velocity) {
  Channel(track, tick, static_cast<uint8_t>(0x80 | (channel & 15)), Clamp7(key),
          Clamp7(velocity));
}

void MidiWriter::Note(int track, uint64_t tick, uint64_t length, int channel, int key,
                      int velocity) {
  NoteOn(track, tick, channel, key, velocity);
  NoteOff(track, tick + length, channel, key);
}

void MidiWriter::Control(int track, uint64_t tick, int channel, int controller, int value) {
  Channel(track, tick, static_cast<uint8_t>(0xB0 | (channel & 15)), Clamp7(controller),
          Clamp7(value));
}

void MidiWriter::Program(int track, uint64_t tick, int channel, int program) {
  Channel(track, tick, static_cast<uint8_t>(0xC0 | (channel & 15)), Clamp7(program));
}

void MidiWriter::PitchBend(int track, uint64_t tick, int channel, int bend) {
  int v = std::clamp(bend, -8192, 8191) + 8192;
  Channel(track, tick, static_cast<uint8_t>(0xE0 | (channel & 15)),
          static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7));
}

void MidiWriter::Tempo(int track, uint64_t tick, uint32_t microsPerQuarter) {
  Meta(track, tick, 0x51,
       {static_cast<uint8_t>(microsPerQuarter >> 16), static_cast<uint8_t>(microsPerQuarter >> 8),
        static_cast<uint8_t>(microsPerQuarter)});
}

void MidiWriter::Meta(int track, uint64_t tick, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b{0xFF, type};
  AppendVarLen(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  Add(track, tick, std::move(b), false);
}

void MidiWriter::TrackName(int track, const std::string& name) {
  Meta(track, 0, 0x03, std::vector<uint8_t>(name.begin(), name.end()));
}

void MidiWriter::SysEx(int track, uint64_t tick, const std::vector<uint8_t>& data, bool escape) {
  std::vector<uint8_t> b{static_cast<uint8_t>(escape ? 0xF7 : 0xF0)};
  AppendVarLen(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  Add(track, tick, std::move(b), false);
}

void MidiWriter::Raw(int track, uint64_t tick, std::initializer_list<uint8_t> bytes) {
  Add(track, tick, std::vector<uint8_t>(bytes), false);
}

void MidiWriter::EndTrackAt(int track, uint64_t tick) {
  Track& t = At(track);
  t.EndTick = std::max(t.EndTick, tick);
}

void MidiWriter::AppendVarLen(std::vector<uint8_t>& out, uint32_t value) {
  if (value > MaxVarLen) throw std::out_of_range("value too large for a MIDI variable-length number");
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

std::vector<uint8_t> MidiWriter::Bytes(bool runningStatus) const {
  std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
  AppendBe32(out, 6);
  out.insert(out.end(), {0, static_cast<uint8_t>(Format), static_cast<uint8_t>(Tracks.size() >> 8),
                         static_cast<uint8_t>(Tracks.size()), static_cast<uint8_t>(Division >> 8),
                         static_cast<uint8_t>(Division)});
  for (const Track& track : Tracks) {
    std::vector<const Event*> order;
    order.reserve(track.Events.size());
    for (const Event& e : track.Events) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const Event* a, const Event* b) { return a->Tick < b->Tick; });
    std::vector<uint8_t> body;
    uint64_t now = 0;
    uint8_t running = 0;
    for (const Event* e : order) {
      uint64_t delta = e->Tick - now;
      if (delta > MaxVarLen) throw std::out_of_range("gap between MIDI events too long");
      AppendVarLen(body, static_cast<uint32_t>(delta));
      now = e->Tick;
      bool skipStatus = runningStatus && e->IsChannel && e->Bytes[0] == running;
      body.insert(body.end(), e->Bytes.begin() + (skipStatus ? 1 : 0), e->Bytes.end());
      // Channel messages start a running status; anything else ends it.
      running = e->IsChannel ? e->Bytes[0] : 0;
    }
    uint64_t end = std::max(track.EndTick, now);
    if (end - now > MaxVarLen) throw std::out_of_range("gap between MIDI events too long");
    AppendVarLen(body, static_cast<uint32_t>(end - now));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    AppendBe32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

void MidiWriter::Save(const std::string& path, bool runningStatus) const {
  std::vector<uint8_t> bytes = Bytes(runningStatus);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create \"" + path + "\"");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write \"" + path + "\"");
}

}  // namespace vstklm::midi
