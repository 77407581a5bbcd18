#include <array>
#include <cstdint>

#include "tools/midigen/SongRandom.h"
#include "tools/midigen/Songs.h"

namespace vstklm::midigen {

namespace {

constexpr uint64_t Ppq = 480;
constexpr uint64_t Quarter = Ppq;
constexpr uint64_t Bar = 4 * Ppq;
constexpr int Bars = 30;  // 60 s at 120 BPM
constexpr uint64_t SongEnd = Bars * Bar;
constexpr int DrumCh = 9;

/// Programs with a long sound (strings, pads, organs, choirs, brass, winds)
/// and a few decaying ones that lean on the sustain pedal.
constexpr std::array<int, 24> Programs{48, 49, 50, 51, 52, 53, 88, 89, 90, 91, 94, 95,
                                       16, 17, 19, 20, 61, 62, 73, 71, 81, 0, 4, 11};

/// How much a melodic channel plays at once.
struct TDensity {
  uint64_t ChordBars;   // a chord is held this many bars ...
  int ExtraQuarters;    // ... and up to this many quarters more
  int MinNotes, MaxNotes;
};

constexpr TDensity Dense{2, 6, 3, 6};
constexpr TDensity Moderate{1, 0, 2, 2};  // two-note chords held one bar

void MelodicChannel(midi::MidiWriter& w, int track, int ch, Random& rng, const TDensity& d) {
  std::array<uint64_t, 128> heldUntil{};
  for (int bar = 0; bar < Bars; ++bar) {
    uint64_t start = static_cast<uint64_t>(bar) * Bar;
    if (bar % 8 == 0)
      w.Program(track, start, ch, Programs[static_cast<size_t>(rng.Range(0, Programs.size() - 1))]);

    // One chord a bar somewhere in its first half, held long enough that
    // (densely) two or three or (moderately) one or two chords of every
    // channel overlap.
    uint64_t at = start + static_cast<uint64_t>(rng.Range(0, 7)) * (Quarter / 4);
    uint64_t length = Bar * d.ChordBars + static_cast<uint64_t>(rng.Range(0, d.ExtraQuarters)) * (Quarter);
    if (at + length > SongEnd - Quarter) length = SongEnd - Quarter - at;
    int key = rng.Range(28, 76);
    int notes = rng.Range(d.MinNotes, d.MaxNotes);
    for (int n = 0; n < notes && key <= 108; ++n, key += rng.Range(3, 9)) {
      if (heldUntil[static_cast<size_t>(key)] > at) continue;  // already sounding
      w.Note(track, at, length, ch, key, rng.Range(50, 110));
      heldUntil[static_cast<size_t>(key)] = at + length;
    }

    // Sustain pedal over every other bar, lifted before the next bar line.
    if (bar % 2 == (ch % 2)) {
      w.Control(track, start + 40, ch, 64, 127);
      w.Control(track, start + Bar - 60, ch, 64, 0);
    }

    // A pitch-bend swoop every other bar: up (or down) over one beat and
    // back over the next.
    if (bar % 2 == 1) {
      uint64_t from = start + static_cast<uint64_t>(rng.Range(0, 2)) * Quarter;
      int target = rng.Range(1000, 6000) * (rng.Range(0, 1) ? 1 : -1);
      for (int step = 1; step <= 16; ++step)
        w.PitchBend(track, from + static_cast<uint64_t>(step) * Quarter / 16, ch, target * step / 16);
      for (int step = 1; step <= 16; ++step)
        w.PitchBend(track, from + Quarter + static_cast<uint64_t>(step) * Quarter / 16, ch,
                    target - target * step / 16);
    }
  }

  // Controller sweeps, each channel at its own speed: every eighth note one
  // of volume, expression, pan and modulation moves.
  uint64_t offset = static_cast<uint64_t>(ch) * 37;
  for (uint64_t t = offset, i = 0; t < SongEnd; t += Quarter / 2, ++i) {
    uint64_t shifted = t + static_cast<uint64_t>(ch) * Bar;
    switch (i % 4) {
      case 0: w.Control(track, t, ch, 7, Triangle(shifted, 6 * Bar, 70, 120)); break;
      case 1: w.Control(track, t, ch, 11, Triangle(shifted, 4 * Bar, 60, 127)); break;
      case 2: w.Control(track, t, ch, 10, Triangle(shifted, 3 * Bar + 2 * Quarter, 10, 118)); break;
      default: w.Control(track, t, ch, 1, Triangle(shifted, 5 * Bar, 0, 90)); break;
    }
  }
}

void DrumChannel(midi::MidiWriter& w, int track, Random& rng) {
  constexpr int Kick = 36, Snare = 38, ClosedHat = 42, PedalHat = 44, OpenHat = 46,
                Crash = 49, Ride = 51, LowTom = 45, MidTom = 47, HighTom = 50;
  w.Program(track, 0, DrumCh, 0);
  w.Control(track, 0, DrumCh, 7, 100);
  for (int bar = 0; bar < Bars; ++bar) {
    uint64_t start = static_cast<uint64_t>(bar) * Bar;
    if (bar % 4 == 0) w.Note(track, start, Bar, DrumCh, Crash, 110);
    for (int i = 0; i < 16; ++i) {
      uint64_t at = start + static_cast<uint64_t>(i) * (Quarter / 4);
      w.Note(track, at, Quarter / 4, DrumCh, i % 8 == 6 ? OpenHat : ClosedHat, rng.Range(50, 90));
      if (i % 4 == 0) w.Note(track, at, Quarter, DrumCh, Ride, rng.Range(60, 90));
      if (i % 8 == 0 || rng.Range(0, 9) == 0) w.Note(track, at, Quarter / 4, DrumCh, Kick, 110);
      if (i % 8 == 4) w.Note(track, at, Quarter / 4, DrumCh, Snare, 100);
      if (rng.Range(0, 5) == 0) {
        constexpr std::array<int, 4> Extras{LowTom, MidTom, HighTom, PedalHat};
        w.Note(track, at, Quarter / 4, DrumCh, Extras[static_cast<size_t>(rng.Range(0, 3))],
               rng.Range(60, 100));
      }
    }
  }
}

midi::MidiWriter Song(const TDensity& d, const char* name) {
  midi::MidiWriter w(1, static_cast<uint16_t>(Ppq));
  w.TrackName(0, name);
  w.Tempo(0, 0, 500000);
  w.EndTrackAt(0, SongEnd);
  Random rng(0x5EED2024ull);
  for (int ch = 0; ch < 16; ++ch) {
    int track = w.AddTrack();
    w.EndTrackAt(track, SongEnd);
    if (ch == DrumCh)
      DrumChannel(w, track, rng);
    else
      MelodicChannel(w, track, ch, rng, d);
  }
  return w;
}

}  // namespace

midi::MidiWriter DenseSong() { return Song(Dense, "VSTKLM dense benchmark"); }

midi::MidiWriter ModerateSong() { return Song(Moderate, "VSTKLM moderate benchmark"); }

}  // namespace vstklm::midigen
