// The generated demo piece and benchmark songs have what they promise.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "tools/midi/MidiFile.h"
#include "tools/midigen/Songs.h"

namespace vstklm::midigen {
namespace {

using midi::MidiEvent;
using midi::MidiFile;

struct Census {
  std::set<int> Channels, Programs, Controllers;
  std::set<int> ZeroLengthChannels;  // channels with a note-off at its note-on's time
  std::set<int> ShortChannels;       // channels with notes of 1 to 15 ms
  std::array<int, 128> ControllerMoves{};
  int BendMoves = 0;
  bool Bends = false;
  bool DrumNotes = false;
  int MinHeldFrom5To55 = 1 << 30;
  int MaxHeld = 0;
  int StuckNotes = 0;    // still held at the end
  int StackedNotes = 0;  // started again on a channel while still held
};

Census Count(const MidiFile& song) {
  Census c;
  std::array<std::array<int, 128>, 16> held{};
  std::array<std::array<double, 128>, 16> struck{};
  int total = 0;
  for (const MidiEvent& e : song.Events) {
    c.Channels.insert(e.Channel());
    bool on = e.Kind() == 0x90 && e.Data2 > 0;
    bool off = e.Kind() == 0x80 || (e.Kind() == 0x90 && e.Data2 == 0);
    if (on) {
      if (held[e.Channel()][e.Data1] > 0) ++c.StackedNotes;
      total += held[e.Channel()][e.Data1]++ == 0 ? 1 : 0;
      struck[e.Channel()][e.Data1] = e.Seconds;
      if (e.Channel() == 9) c.DrumNotes = true;
    } else if (off && held[e.Channel()][e.Data1] > 0) {
      total -= --held[e.Channel()][e.Data1] == 0 ? 1 : 0;
      const double length = e.Seconds - struck[e.Channel()][e.Data1];
      if (length == 0.0) c.ZeroLengthChannels.insert(e.Channel());
      else if (length <= 0.015) c.ShortChannels.insert(e.Channel());
    }
    if (e.Kind() == 0xC0) c.Programs.insert(e.Data1);
    if (e.Kind() == 0xB0) {
      c.Controllers.insert(e.Data1);
      ++c.ControllerMoves[e.Data1];
    }
    if (e.Kind() == 0xE0) {
      c.Bends = true;
      ++c.BendMoves;
    }
    if (e.Seconds >= 5.0 && e.Seconds <= 55.0) c.MinHeldFrom5To55 = std::min(c.MinHeldFrom5To55, total);
    c.MaxHeld = std::max(c.MaxHeld, total);
  }
  c.StuckNotes = total;
  return c;
}

TEST(Songs, DemoIsAShortPieceWithEveryPart) {
  MidiFile song = midi::ParseMidiFile(DemoSong().Bytes());
  EXPECT_GE(song.EndSeconds, 20.0);
  EXPECT_LE(song.EndSeconds, 30.0);
  EXPECT_GE(song.TempoChanges, 2);  // the closing ritardando
  Census c = Count(song);
  for (int program : {0, 16, 33, 48, 73}) EXPECT_TRUE(c.Programs.count(program)) << program;
  for (int cc : {1, 7, 10, 11, 64}) EXPECT_TRUE(c.Controllers.count(cc)) << cc;
  EXPECT_TRUE(c.Bends);
  EXPECT_TRUE(c.DrumNotes);
  EXPECT_EQ(c.StuckNotes, 0);
  EXPECT_EQ(c.StackedNotes, 0);
}

// Both benchmark songs: a minute of load on all sixteen channels with every
// kind of channel message, the same bytes on every run; the dense one holds
// over a hundred notes at every moment, the moderate one a few dozen or less.
TEST(Songs, BenchmarkSongsLoadAllChannelsForAMinute) {
  struct Case {
    const char* Name;
    midi::MidiWriter (*Make)();
    int MinHeld, MaxHeld;
  };
  for (const Case& k : {Case{"dense", DenseSong, 101, 400}, Case{"moderate", ModerateSong, 15, 70}}) {
    SCOPED_TRACE(k.Name);
    std::vector<uint8_t> bytes = k.Make().Bytes();
    EXPECT_EQ(bytes, k.Make().Bytes());  // nothing but the fixed seed decides
    MidiFile song = midi::ParseMidiFile(bytes);
    EXPECT_NEAR(song.EndSeconds, 60.0, 5.0);
    Census c = Count(song);
    EXPECT_EQ(c.Channels.size(), 16u);
    EXPECT_GE(c.MinHeldFrom5To55, k.MinHeld);
    EXPECT_LE(c.MaxHeld, k.MaxHeld);
    EXPECT_GE(c.Programs.size(), 10u);
    for (int cc : {1, 7, 10, 11, 64}) EXPECT_TRUE(c.Controllers.count(cc)) << cc;
    EXPECT_TRUE(c.Bends);
    EXPECT_EQ(c.StuckNotes, 0);
    EXPECT_EQ(c.StackedNotes, 0);
  }
  EXPECT_NE(DenseSong().Bytes(), ModerateSong().Bytes());
}

// The song with the traffic of real files: a minute on all sixteen
// channels, every channel with zero-length and very short notes, and
// thousands of pitch-wheel, modulation, expression and filter moves a
// minute besides pedals, volume and program changes.
TEST(Songs, TrafficSongHasTheTrafficOfRealFiles) {
  std::vector<uint8_t> bytes = TrafficSong().Bytes();
  EXPECT_EQ(bytes, TrafficSong().Bytes());
  MidiFile song = midi::ParseMidiFile(bytes);
  EXPECT_NEAR(song.EndSeconds, 60.0, 5.0);
  Census c = Count(song);
  EXPECT_EQ(c.Channels.size(), 16u);
  EXPECT_EQ(c.ZeroLengthChannels.size(), 16u);
  EXPECT_EQ(c.ShortChannels.size(), 16u);
  EXPECT_GE(c.Programs.size(), 10u);
  EXPECT_GE(c.BendMoves, 5000);
  for (int cc : {1, 11, 71, 74}) EXPECT_GE(c.ControllerMoves[cc], 2000) << cc;
  for (int cc : {7, 64}) EXPECT_GE(c.ControllerMoves[cc], 20) << cc;
  EXPECT_LE(c.MaxHeld, 120);
  EXPECT_EQ(c.StuckNotes, 0);
  EXPECT_EQ(c.StackedNotes, 0);
}

}  // namespace
}  // namespace vstklm::midigen
