#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "tools/midigen/Songs.h"

namespace vstklm::midigen {

namespace {

constexpr uint64_t Ppq = 480;
constexpr uint64_t Eighth = Ppq / 2;
constexpr uint64_t Quarter = Ppq;
constexpr uint64_t Bar = 4 * Ppq;

constexpr int PianoCh = 0, StringsCh = 1, FluteCh = 2, BassCh = 3, DrumCh = 9;

constexpr int Kick = 36, Snare = 38, ClosedHat = 42, OpenHat = 46, Crash = 49;
constexpr int LowTom = 45, MidTom = 47, HighTom = 50;

/// One bar of the progression: the chord's three upper notes and its bass.
struct Chord {
  std::array<int, 3> Notes;
  int Bass;
};

constexpr Chord C{{60, 64, 67}, 36}, Am{{60, 64, 69}, 33}, F{{60, 65, 69}, 41},
    G{{59, 62, 67}, 43}, Em{{59, 64, 67}, 40}, Dm{{57, 62, 65}, 38};

/// Bars 1 to 14; bar 13 holds two chords (Dm then G), handled below.
const std::array<Chord, 14> Progression{C, Am, F, G, C, Am, F, G, F, G, Em, Am, Dm, C};

uint64_t BarStart(int bar) { return static_cast<uint64_t>(bar - 1) * Bar; }

/// Melody notes as (bar, start in eighths, length in eighths, key).
struct MelodyNote {
  int BarNo, Start, Length, Key;
};

const std::vector<MelodyNote> Melody{
    {5, 0, 2, 76}, {5, 2, 2, 79}, {5, 4, 4, 84},                   // C
    {6, 0, 1, 83}, {6, 1, 1, 81}, {6, 2, 2, 79}, {6, 4, 4, 76},    // Am
    {7, 0, 2, 77}, {7, 2, 2, 81}, {7, 4, 2, 84}, {7, 6, 2, 81},    // F
    {8, 0, 6, 79},                                                 // G, scooped
    {9, 0, 2, 81}, {9, 2, 1, 84}, {9, 3, 1, 81}, {9, 4, 2, 77}, {9, 6, 2, 81},  // F
    {10, 0, 2, 79}, {10, 2, 2, 83}, {10, 4, 4, 86},                // G
    {11, 0, 2, 88}, {11, 2, 1, 86}, {11, 3, 1, 83}, {11, 4, 4, 79},  // Em
    {12, 0, 8, 81},                                                // Am, with vibrato
    {13, 0, 2, 77}, {13, 2, 2, 81}, {13, 4, 2, 83}, {13, 6, 2, 86},  // Dm G
    {14, 0, 8, 84},                                                // C
};

void Conductor(midi::MidiWriter& w, int track) {
  w.TrackName(track, "VSTKLM demo");
  w.Tempo(track, 0, 500000);  // 120 BPM
  // Time signature 4/4 (24 clocks per click, 8 thirty-seconds per quarter).
  w.Meta(track, 0, 0x58, {4, 2, 24, 8});
  // Closing ritardando over the last bar and a half.
  w.Tempo(track, BarStart(13) + 2 * Quarter, 600000);  // 100 BPM
  w.Tempo(track, BarStart(14), 750000);                // 80 BPM
}

void Piano(midi::MidiWriter& w, int track) {
  w.TrackName(track, "Piano");
  w.Program(track, 0, PianoCh, 0);
  w.Control(track, 0, PianoCh, 7, 96);
  w.Control(track, 0, PianoCh, 10, 44);
  for (int bar = 1; bar <= 14; ++bar) {
    uint64_t start = BarStart(bar);
    if (bar == 9) w.Program(track, start, PianoCh, 16);  // organ for four bars
    if (bar == 13) w.Program(track, start, PianoCh, 0);
    // The pedal is lifted just before each bar line and pressed again just
    // after it, so each bar's harmony rings without blurring the next.
    w.Control(track, start + 20, PianoCh, 64, 127);
    w.Control(track, start + Bar - 30, PianoCh, 64, 0);
    if (bar == 14) {
      for (int key : {48, 55, 60, 64, 67, 72}) w.Note(track, start, Bar - 40, PianoCh, key, 72);
      continue;
    }
    bool split = bar == 13;
    for (int i = 0; i < 8; ++i) {
      const Chord& chord = split && i >= 4 ? G : Progression[static_cast<size_t>(bar - 1)];
      const std::array<int, 4> voices{chord.Bass + 12, chord.Notes[0], chord.Notes[1],
                                      chord.Notes[2]};
      static constexpr std::array<int, 8> Pattern{0, 1, 2, 3, 2, 1, 2, 3};
      int velocity = i % 4 == 0 ? 78 : 62;
      if (bar >= 9 && bar <= 12) velocity -= 10;  // the organ sits lower
      w.Note(track, start + static_cast<uint64_t>(i) * Eighth, Eighth - 10, PianoCh,
             voices[static_cast<size_t>(Pattern[static_cast<size_t>(i)])], velocity);
    }
  }
}

void Strings(midi::MidiWriter& w, int track) {
  w.TrackName(track, "Strings");
  w.Program(track, 0, StringsCh, 48);
  w.Control(track, 0, StringsCh, 10, 84);
  w.Control(track, 0, StringsCh, 7, 100);
  // Expression swells in over the first four bars.
  for (int step = 0; step <= 32; ++step)
    w.Control(track, static_cast<uint64_t>(step) * (4 * Bar / 32), StringsCh, 11, 40 + step * 2);
  // Volume steps back while the organ plays, then returns.
  for (int step = 0; step <= 8; ++step) {
    w.Control(track, BarStart(9) + static_cast<uint64_t>(step) * Quarter, StringsCh, 7,
              100 - step * 4);
    w.Control(track, BarStart(13) + static_cast<uint64_t>(step) * Quarter / 2, StringsCh, 7,
              68 + step * 4);
  }
  // And fades with the last chord.
  for (int step = 0; step <= 16; ++step)
    w.Control(track, BarStart(14) + static_cast<uint64_t>(step) * Bar / 16, StringsCh, 11,
              104 - step * 4);
  for (int bar = 1; bar <= 14; ++bar) {
    uint64_t start = BarStart(bar);
    // The chord in two octaves over its bass, each key once.
    auto play = [&](const Chord& chord, uint64_t at, uint64_t length) {
      std::set<int> keys{chord.Bass + 12};
      for (int key : chord.Notes) keys.insert({key - 12, key});
      for (int key : keys) w.Note(track, at, length, StringsCh, key, key == chord.Bass + 12 ? 70 : 62);
    };
    if (bar == 13) {
      play(Dm, start, 2 * Quarter - 10);
      play(G, start + 2 * Quarter, 2 * Quarter - 10);
    } else {
      play(Progression[static_cast<size_t>(bar - 1)], start, Bar - 10);
    }
  }
}

void Flute(midi::MidiWriter& w, int track) {
  w.TrackName(track, "Flute");
  w.Program(track, 0, FluteCh, 73);
  w.Control(track, 0, FluteCh, 7, 104);
  w.Control(track, 0, FluteCh, 10, 64);
  w.Control(track, 0, FluteCh, 1, 0);
  // The long note of bar 8 scoops up a whole tone into its pitch (the
  // bend comes before the note, at the same tick).
  uint64_t scoop = BarStart(8);
  w.PitchBend(track, scoop, FluteCh, -8191);
  for (int step = 1; step <= 12; ++step)
    w.PitchBend(track, scoop + static_cast<uint64_t>(step) * 20, FluteCh, -8191 + step * 8191 / 12);
  w.PitchBend(track, scoop + Quarter, FluteCh, 0);
  for (const MelodyNote& n : Melody) {
    uint64_t at = BarStart(n.BarNo) + static_cast<uint64_t>(n.Start) * Eighth;
    uint64_t length = static_cast<uint64_t>(n.Length) * Eighth - 20;
    w.Note(track, at, length, FluteCh, n.Key, n.Start == 0 ? 96 : 84);
  }
  // Vibrato grows on the held note of bar 12 and goes away after it.
  for (int step = 0; step <= 12; ++step)
    w.Control(track, BarStart(12) + static_cast<uint64_t>(step) * Bar / 12, FluteCh, 1, step * 8);
  w.Control(track, BarStart(13), FluteCh, 1, 0);
}

void Bass(midi::MidiWriter& w, int track) {
  w.TrackName(track, "Bass");
  w.Program(track, 0, BassCh, 33);
  w.Control(track, 0, BassCh, 7, 110);
  for (int bar = 1; bar <= 14; ++bar) {
    uint64_t start = BarStart(bar);
    int root = Progression[static_cast<size_t>(bar - 1)].Bass;
    if (bar <= 2 || bar == 14) {
      w.Note(track, start, Bar - 20, BassCh, root, 90);
      continue;
    }
    if (bar == 13) {
      w.Note(track, start, 2 * Quarter - 20, BassCh, Dm.Bass, 92);
      w.Note(track, start + 2 * Quarter, Quarter - 20, BassCh, G.Bass, 92);
      w.Note(track, start + 3 * Quarter, Quarter - 20, BassCh, G.Bass - 12, 96);
      continue;
    }
    // Root, root and octave, fifth, root.
    w.Note(track, start, Quarter - 20, BassCh, root, 100);
    w.Note(track, start + Quarter, Eighth - 20, BassCh, root, 80);
    w.Note(track, start + Quarter + Eighth, Eighth - 20, BassCh, root + 12, 84);
    w.Note(track, start + 2 * Quarter, Quarter - 20, BassCh, root + 7, 90);
    w.Note(track, start + 3 * Quarter, Quarter - 20, BassCh, root, 86);
  }
}

void Drums(midi::MidiWriter& w, int track) {
  w.TrackName(track, "Drums");
  w.Program(track, 0, DrumCh, 0);
  w.Control(track, 0, DrumCh, 7, 100);
  auto hit = [&](uint64_t at, int key, int velocity) { w.Note(track, at, 100, DrumCh, key, velocity); };
  for (int bar = 3; bar <= 13; ++bar) {
    uint64_t start = BarStart(bar);
    if (bar == 5 || bar == 9) hit(start, Crash, 100);
    bool fill = bar == 4 || bar == 13;
    for (int i = 0; i < 8; ++i) {
      uint64_t at = start + static_cast<uint64_t>(i) * Eighth;
      if (fill && i >= 4) continue;
      bool open = bar % 4 == 0 && i == 7;
      hit(at, open ? OpenHat : ClosedHat, i % 2 == 0 ? 76 : 56);
    }
    hit(start, Kick, 110);
    hit(start + 2 * Quarter, Kick, 100);
    if (bar % 2 == 0) hit(start + Quarter + Eighth, Kick, 84);
    hit(start + Quarter, Snare, 96);
    if (fill) {
      // A run down the toms over beats three and four.
      const std::array<int, 8> toms{HighTom, HighTom, MidTom, MidTom, LowTom, LowTom, Snare, Snare};
      for (size_t i = 0; i < toms.size(); ++i)
        hit(start + 2 * Quarter + i * (Quarter / 4), toms[i], 80 + static_cast<int>(i) * 4);
    } else {
      hit(start + 3 * Quarter, Snare, 100);
    }
  }
  hit(BarStart(14), Crash, 110);
  hit(BarStart(14), Kick, 110);
}

}  // namespace

midi::MidiWriter DemoSong() {
  midi::MidiWriter w(1, static_cast<uint16_t>(Ppq));
  Conductor(w, 0);
  Piano(w, w.AddTrack());
  Strings(w, w.AddTrack());
  Flute(w, w.AddTrack());
  Bass(w, w.AddTrack());
  Drums(w, w.AddTrack());
  for (int t = 0; t < w.TrackCount(); ++t) w.EndTrackAt(t, BarStart(15));
  return w;
}

}  // namespace vstklm::midigen
