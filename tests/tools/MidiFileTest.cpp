// Reading Standard MIDI Files built in memory: track merging, running
// status, the tempo map, skipped meta and system exclusive events, SMPTE
// time, and clear errors for damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/midi/MidiFile.h"
#include "tools/midi/MidiWriter.h"

namespace vstklm::midi {
namespace {

using Bytes = std::vector<uint8_t>;

/// A file from a raw header and raw track bodies (the chunk lengths are
/// filled in).
Bytes RawFile(int format, uint16_t division, const std::vector<Bytes>& tracks) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0,
            static_cast<uint8_t>(tracks.size()), static_cast<uint8_t>(division >> 8),
            static_cast<uint8_t>(division)};
  for (const Bytes& t : tracks) {
    uint32_t n = static_cast<uint32_t>(t.size());
    out.insert(out.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24),
                           static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n)});
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

struct Expected {
  double Seconds;
  uint8_t Status, Data1, Data2;
};

void ExpectEvents(const MidiFile& file, const std::vector<Expected>& expected) {
  ASSERT_EQ(file.Events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_DOUBLE_EQ(file.Events[i].Seconds, expected[i].Seconds);
    EXPECT_EQ(file.Events[i].Status, expected[i].Status);
    EXPECT_EQ(file.Events[i].Data1, expected[i].Data1);
    EXPECT_EQ(file.Events[i].Data2, expected[i].Data2);
  }
}

TEST(MidiFile, Format0WithRunningStatusAndEveryChannelMessage) {
  // 480 ticks per quarter at the default 120 BPM: 960 ticks a second.
  Bytes track{
      0x00, 0x90, 60, 100,        // note on
      0x00, 64, 90,               // running status: another note on
      0x83, 0x60, 60, 0,          // 480 ticks later, note on velocity 0
      0x00, 0xA0, 64, 30,         // poly pressure
      0x00, 0xB3, 7, 99,          // control change
      0x00, 0xC3, 48,             // program change (one data byte)
      0x00, 0x11,                 // running status with one data byte
      0x00, 0xD3, 77,             // channel pressure
      0x87, 0x40, 0xE3, 0x00, 0x40,  // 960 ticks later, pitch wheel centre
      0x00, 0xFF, 0x2F, 0x00};
  MidiFile file = ParseMidiFile(RawFile(0, 480, {track}));
  EXPECT_EQ(file.Format, 0);
  EXPECT_EQ(file.TicksPerQuarter, 480);
  ExpectEvents(file, {{0.0, 0x90, 60, 100},
                      {0.0, 0x90, 64, 90},
                      {0.5, 0x90, 60, 0},
                      {0.5, 0xA0, 64, 30},
                      {0.5, 0xB3, 7, 99},
                      {0.5, 0xC3, 48, 0},
                      {0.5, 0xC3, 0x11, 0},
                      {0.5, 0xD3, 77, 0},
                      {1.5, 0xE3, 0x00, 0x40}});
  EXPECT_DOUBLE_EQ(file.EndSeconds, 1.5);
}

TEST(MidiFile, Format1MergesTracksStablyAndAppliesTheTempoMapToAll) {
  MidiWriter w(1, 480);
  int a = w.AddTrack();
  int b = w.AddTrack();
  // Conductor: 120 BPM, then from tick 960 (1 s) 60 BPM.
  w.Tempo(0, 0, 500000);
  w.Tempo(0, 960, 1000000);
  w.NoteOn(b, 480, 1, 62, 100);   // 0.5 s, but after track a's events at that tick
  w.NoteOn(a, 480, 0, 60, 100);
  w.NoteOn(a, 480, 0, 64, 100);   // same tick, same track: after the first
  w.NoteOff(b, 1200, 1, 62, 0);   // 1 s + 240 ticks at 60 BPM = 1.5 s
  w.NoteOff(a, 1920, 0, 60, 0);   // 3 s
  w.EndTrackAt(b, 2880);          // 5 s
  MidiFile file = ParseMidiFile(w.Bytes());
  EXPECT_EQ(file.TrackCount, 3);
  EXPECT_EQ(file.TempoChanges, 2);
  ExpectEvents(file, {{0.5, 0x90, 60, 100},
                      {0.5, 0x90, 64, 100},
                      {0.5, 0x91, 62, 100},
                      {1.5, 0x81, 62, 0},
                      {3.0, 0x80, 60, 0}});
  EXPECT_EQ(file.Events[2].Track, b);
  EXPECT_DOUBLE_EQ(file.EndSeconds, 5.0);
}

TEST(MidiFile, TempoChangeInAnyTrackAndAtTheEventsOwnTickCounts) {
  MidiWriter w(1, 100);
  int t = w.AddTrack();
  w.NoteOn(t, 100, 0, 60, 1);        // 0.5 s at 120 BPM
  w.Tempo(t, 200, 250000);           // a tempo change outside the first track
  w.NoteOn(t, 200, 0, 61, 1);        // at the change itself: 1.0 s
  w.NoteOn(t, 300, 0, 62, 1);        // 1.0 + 0.25
  MidiFile file = ParseMidiFile(w.Bytes());
  ExpectEvents(file, {{0.5, 0x90, 60, 1}, {1.0, 0x90, 61, 1}, {1.25, 0x90, 62, 1}});
}

TEST(MidiFile, MetaSysExAndUnknownChunksAreSkipped) {
  Bytes track{0x00, 0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e',          // track name
              0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,       // SysEx
              0x00, 0xF7, 0x02, 0xF3, 0x01,                         // escaped bytes
              0x00, 0xFF, 0x7F, 0x81, 0x00};                        // 128-byte sequencer meta
  track.insert(track.end(), 128, 0x42);
  track.insert(track.end(), {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00,
                             0x00, 0x90, 61, 100});  // after end of track: ignored
  Bytes file = RawFile(0, 96, {track});
  // A chunk of an unknown type between header and track.
  Bytes junk{'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 1, 2, 3};
  file.insert(file.begin() + 14, junk.begin(), junk.end());
  MidiFile parsed = ParseMidiFile(file);
  ExpectEvents(parsed, {{0.0, 0x90, 60, 100}});
}

TEST(MidiFile, RunningStatusSurvivesMetaEventsInLenientFiles) {
  Bytes track{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 62, 100};
  MidiFile file = ParseMidiFile(RawFile(0, 96, {track}));
  ExpectEvents(file, {{0.0, 0x90, 60, 100}, {0.0, 0x90, 62, 100}});
}

TEST(MidiFile, SmpteDivisionCountsTicksInFrames) {
  // 25 frames a second, 40 ticks a frame: one tick a millisecond; tempo
  // events do not change SMPTE time.
  Bytes track{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60 BPM, ignored
              0x87, 0x68, 0x90, 60, 100,                  // 1000 ticks
              0x00, 0xFF, 0x2F, 0x00};
  MidiFile file = ParseMidiFile(RawFile(0, 0xE728, {track}));
  EXPECT_EQ(file.TicksPerQuarter, 0);
  EXPECT_DOUBLE_EQ(file.SmpteFps, 25.0);
  EXPECT_EQ(file.TicksPerFrame, 40);
  ExpectEvents(file, {{1.0, 0x90, 60, 100}});
  // 29.97 drop-frame time.
  MidiFile drop = ParseMidiFile(RawFile(0, 0xE301, {{0x1D, 0x90, 60, 100}}));
  EXPECT_DOUBLE_EQ(drop.Events[0].Seconds, 29.0 * 1001.0 / 30000.0);
}

TEST(MidiFile, DamagedFilesGiveClearErrors) {
  Bytes good = RawFile(0, 96, {{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}});
  Bytes truncatedChunk(good.begin(), good.end() - 3);
  Bytes noTrack(good.begin(), good.begin() + 14);
  Bytes format2 = good;
  format2[9] = 2;
  Bytes twoTracksFormat0 = good;
  twoTracksFormat0[11] = 2;
  struct Case {
    const char* Name;
    Bytes File;
    const char* Message;
  } cases[] = {
      {"empty", {}, "not a MIDI file"},
      {"other data", Bytes(20, 'x'), "not a MIDI file"},
      {"truncated track chunk", truncatedChunk, "truncated"},
      {"no track", noTrack, "0 of 1 tracks"},
      {"format 2", format2, "format 2"},
      {"format 0, two tracks", twoTracksFormat0, "one track"},
      {"zero division", RawFile(0, 0, {{0x00, 0xFF, 0x2F, 0x00}}), "division"},
      {"bad SMPTE rate", RawFile(0, 0xEC28, {{0x00, 0xFF, 0x2F, 0x00}}), "frame rate"},
      {"event cut off", RawFile(0, 96, {{0x00, 0x90, 60}}), "unexpected end"},
      {"delta cut off", RawFile(0, 96, {{0x81}}), "unexpected end"},
      {"long delta", RawFile(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x00}}), "four bytes"},
      {"no running status", RawFile(0, 96, {{0x00, 60, 100}}), "without a running status"},
      {"data byte too big", RawFile(0, 96, {{0x00, 0x90, 0x90, 100}}), "top bit"},
      {"meta past the end", RawFile(0, 96, {{0x00, 0xFF, 0x01, 0x10, 'a'}}), "meta event"},
      {"sysex past the end", RawFile(0, 96, {{0x00, 0xF0, 0x7F, 0x01}}), "system exclusive"},
      {"system message", RawFile(0, 96, {{0x00, 0xF2, 0x00, 0x00}}), "not allowed"},
      {"zero tempo", RawFile(0, 96, {{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}}), "tempo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ParseMidiFile(c.File);
      ADD_FAILURE() << "no error";
    } catch (const MidiFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST(MidiFile, WriterRoundTripsWithAndWithoutRunningStatus) {
  MidiWriter w(0, 240);
  w.Control(0, 0, 3, 64, 127);
  w.Note(0, 0, 240, 3, 60, 90);
  w.Note(0, 120, 240, 3, 64, 80);
  w.PitchBend(0, 120, 3, -8192);
  w.Program(0, 300, 3, 73);
  w.SysEx(0, 300, {0x41, 0x10, 0xF7});
  w.Control(0, 300, 3, 64, 0);
  for (bool running : {true, false}) {
    SCOPED_TRACE(running);
    MidiFile file = ParseMidiFile(w.Bytes(running));
    ExpectEvents(file, {{0.0, 0xB3, 64, 127},
                        {0.0, 0x93, 60, 90},
                        {0.25, 0x93, 64, 80},
                        {0.25, 0xE3, 0, 0},
                        {0.5, 0x83, 60, 64},
                        {0.625, 0xC3, 73, 0},
                        {0.625, 0xB3, 64, 0},
                        {0.75, 0x83, 64, 64}});
  }
  EXPECT_LT(w.Bytes(true).size(), w.Bytes(false).size());
}

TEST(MidiFile, LoadNamesTheFileInItsErrors) {
  try {
    LoadMidiFile("/nonexistent/song.mid");
    ADD_FAILURE() << "no error";
  } catch (const MidiFileError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/song.mid"), std::string::npos);
  }
}

}  // namespace
}  // namespace vstklm::midi
