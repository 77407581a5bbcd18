// The benchmark song with the traffic of real General MIDI files: short and
// zero-length notes on every channel, dense pitch-wheel, modulation-wheel,
// expression and filter controller traffic, sustain pedals and volume
// changes, over a band of the usual General MIDI parts.
#include <array>
#include <cstdint>

#include "tools/midigen/SongRandom.h"
#include "tools/midigen/Songs.h"

namespace vstklm::midigen {

namespace {

constexpr uint64_t Ppq = 480;
constexpr uint64_t Sixteenth = Ppq / 4;
constexpr uint64_t Eighth = Ppq / 2;
constexpr uint64_t Quarter = Ppq;
constexpr uint64_t Bar = 4 * Ppq;
constexpr int Bars = 30;  // 60 s at 120 BPM
constexpr uint64_t SongEnd = Bars * Bar;
constexpr int DrumCh = 9;

/// What a melodic channel plays.
enum class TPart { Keys, Bass, Guitar, Pad, Lead, Mallets };

/// The channels' parts (channel 10 is the drums) and the programs each
/// part changes between every eight bars.
constexpr std::array<TPart, 16> Parts{TPart::Keys,   TPart::Bass, TPart::Guitar,  TPart::Pad,  TPart::Lead,
                                      TPart::Mallets, TPart::Keys, TPart::Guitar,  TPart::Pad,  TPart::Keys,
                                      TPart::Lead,   TPart::Pad,  TPart::Mallets, TPart::Guitar, TPart::Lead,
                                      TPart::Bass};

struct TProgramSet {
  std::array<int, 4> Programs;
};

constexpr TProgramSet ProgramsOf(TPart part) {
  switch (part) {
    case TPart::Keys: return {{0, 4, 2, 6}};        // pianos, electric piano, harpsichord
    case TPart::Bass: return {{33, 38, 34, 36}};    // finger, synth, pick, slap bass
    case TPart::Guitar: return {{25, 27, 29, 24}};  // steel, clean, overdriven, nylon
    case TPart::Pad: return {{48, 54, 89, 52}};     // strings, synth voice, warm pad, choir
    case TPart::Lead: return {{81, 56, 65, 73}};    // saw lead, trumpet, alto sax, flute
    default: return {{11, 12, 8, 13}};              // vibraphone, marimba, celesta, xylophone
  }
}

/// A note length as real files have them: a share of zero-length notes
/// (note-on and note-off on the same tick), many of a few ticks, the rest
/// up to `longest`.
uint64_t Gate(Random& rng, int zeroPercent, int shortPercent, uint64_t longest) {
  const int r = rng.Range(0, 99);
  if (r < zeroPercent) return 0;
  if (r < zeroPercent + shortPercent) return static_cast<uint64_t>(rng.Range(1, 12));
  return static_cast<uint64_t>(rng.Range(13, static_cast<int>(longest)));
}

/// Notes of one channel, with no key struck again while it still sounds.
class TNotes {
public:
  TNotes(midi::MidiWriter& w, int track, int ch) : W(w), Track(track), Ch(ch) {}
  void Play(uint64_t at, uint64_t length, int key, int velocity) {
    if (key < 0 || key > 127 || at >= SongEnd) return;
    if (Until[static_cast<size_t>(key)] > at) return;
    if (at + length > SongEnd) length = SongEnd - at;
    W.Note(Track, at, length, Ch, key, velocity);
    Until[static_cast<size_t>(key)] = at + length;
  }

private:
  midi::MidiWriter& W;
  int Track, Ch;
  std::array<uint64_t, 128> Until{};
};

void MelodicChannel(midi::MidiWriter& w, int track, int ch, Random& rng) {
  const TPart part = Parts[static_cast<size_t>(ch)];
  const TProgramSet programs = ProgramsOf(part);
  TNotes notes(w, track, ch);
  w.Control(track, 0, ch, 7, 100);
  w.Control(track, 0, ch, 10, rng.Range(20, 108));
  for (int bar = 0; bar < Bars; ++bar) {
    const uint64_t start = static_cast<uint64_t>(bar) * Bar;
    if (bar % 8 == 0) w.Program(track, start, ch, programs.Programs[static_cast<size_t>((bar / 8 + ch) % 4)]);
    const int root = 36 + rng.Range(0, 11);
    switch (part) {
      case TPart::Keys:
        // Chords on the eighths, short and staccato, under the pedal.
        for (uint64_t at = start; at < start + Bar; at += Eighth) {
          if (rng.Chance(50)) continue;
          const uint64_t gate = Gate(rng, 10, 25, Eighth);
          for (int k : {root + 24, root + 28, root + 31})
            notes.Play(at + static_cast<uint64_t>(rng.Range(0, 6)), gate, k, rng.Range(50, 100));
        }
        w.Control(track, start + 10, ch, 64, 127);
        w.Control(track, start + Bar - 30, ch, 64, 0);
        break;
      case TPart::Bass:
        // Sixteenths, many cut short, ghost notes of no length, slides.
        for (uint64_t at = start; at < start + Bar; at += Sixteenth) {
          if (rng.Chance(35)) continue;
          notes.Play(at, Gate(rng, 20, 30, Eighth), root + (rng.Chance(20) ? 12 : 0), rng.Range(60, 120));
        }
        break;
      case TPart::Guitar:
        // Strums: the strings a few ticks apart, muted strokes of a tick or two.
        for (uint64_t at = start; at < start + Bar; at += Sixteenth) {
          if (rng.Chance(65)) continue;
          const bool muted = rng.Chance(40);
          const uint64_t gate = muted ? static_cast<uint64_t>(rng.Range(0, 3)) : Gate(rng, 5, 30, Quarter);
          int k = root + 12;
          for (int s = 0; s < 5; ++s, k += (s == 3 ? 4 : 5))
            notes.Play(at + static_cast<uint64_t>(s * 3), gate, k, rng.Range(40, 100));
        }
        break;
      case TPart::Pad:
        // Held chords a bar or two long, and short stabs.
        if (bar % 2 == 0) {
          const uint64_t length = Bar + static_cast<uint64_t>(rng.Range(0, 3)) * Quarter;
          for (int k : {root + 12, root + 19, root + 28}) notes.Play(start, length, k, rng.Range(50, 90));
        }
        for (int i = 0; i < 3; ++i)
          notes.Play(start + static_cast<uint64_t>(rng.Range(0, 15)) * Sixteenth, Gate(rng, 25, 45, Sixteenth),
                     root + 36 + rng.Range(0, 7), rng.Range(60, 110));
        break;
      case TPart::Lead: {
        // A line of short notes with grace notes of a tick or none.
        for (uint64_t at = start; at < start + Bar;) {
          const uint64_t step = rng.Chance(60) ? Sixteenth : Eighth;
          if (!rng.Chance(25)) {
            const int key = root + 36 + rng.Range(0, 14);
            if (rng.Chance(20)) notes.Play(at, static_cast<uint64_t>(rng.Range(0, 2)), key + 2, 70);
            notes.Play(at + 3, Gate(rng, 10, 25, step), key, rng.Range(60, 120));
          }
          at += step;
        }
        break;
      }
      default:
        // Mallets: hits of no length or a few ticks, rolls, under the pedal.
        for (uint64_t at = start; at < start + Bar; at += Sixteenth) {
          if (rng.Chance(55)) continue;
          notes.Play(at, Gate(rng, 40, 40, Eighth), root + 36 + rng.Range(0, 12), rng.Range(50, 110));
        }
        if (bar % 2 == 1) {
          w.Control(track, start + 5, ch, 64, 127);
          w.Control(track, start + Bar - 40, ch, 64, 0);
        }
        break;
    }
  }

  // Controller traffic, each channel at its own rate and phase, moving in
  // some bars and resting in others, as drawn automation does.
  const uint64_t offset = static_cast<uint64_t>(ch) * 7;
  const bool bends = part == TPart::Lead || part == TPart::Guitar || part == TPart::Bass;
  const bool filters = part == TPart::Lead || part == TPart::Pad || part == TPart::Keys;
  const bool swells = part == TPart::Pad || part == TPart::Lead;
  for (uint64_t t = offset; t < SongEnd; t += 5) {
    const uint64_t shifted = t + static_cast<uint64_t>(ch) * Bar;
    const uint64_t bar = t / Bar + static_cast<uint64_t>(ch);
    const uint64_t tick = t - offset;
    // Pitch wheel every 10 ticks through every other bar: bends, and a
    // vibrato on the leads; back to the centre at the bar's end.
    if (bends && bar % 2 == 0 && tick % 10 == 0) {
      const int depth = part == TPart::Lead ? 500 : 2500;
      const int bend = (t % Bar) + 10 >= Bar ? 0 : Triangle(shifted, part == TPart::Lead ? 120 : Bar, -depth, depth);
      w.PitchBend(track, t, ch, bend);
    }
    // Modulation wheel every 15 ticks in one bar of three.
    if (bar % 3 == 0 && tick % 15 == 0) w.Control(track, t, ch, 1, Triangle(shifted, Bar, 0, 100));
    // Expression: swells every 15 ticks on pads and leads, every beat elsewhere.
    if (swells ? tick % 15 == 0 : tick % Quarter == 0)
      w.Control(track, t, ch, 11, Triangle(shifted, swells ? Bar : 4 * Bar, 40, 127));
    // Brightness and resonance every 30 ticks in half of the bars.
    if (filters && bar % 4 < 2 && tick % 30 == 0) {
      w.Control(track, t, ch, 74, Triangle(shifted, 2 * Bar, 20, 127));
      w.Control(track, t, ch, 71, Triangle(shifted, 5 * Bar, 0, 100));
    }
    // Channel volume on every beat.
    if (tick % Quarter == 0) w.Control(track, t, ch, 7, Triangle(shifted, 7 * Bar, 70, 120));
  }
  w.PitchBend(track, SongEnd - 1, ch, 0);
}

void DrumChannel(midi::MidiWriter& w, int track, Random& rng) {
  constexpr int Kick = 36, Snare = 38, ClosedHat = 42, PedalHat = 44, OpenHat = 46, Crash = 49, Ride = 51,
                LowTom = 45, HighTom = 50, Clap = 39;
  constexpr std::array<int, 3> Kits{0, 16, 25};  // standard, power, electronic
  TNotes notes(w, track, DrumCh);
  w.Control(track, 0, DrumCh, 7, 110);
  for (int bar = 0; bar < Bars; ++bar) {
    const uint64_t start = static_cast<uint64_t>(bar) * Bar;
    if (bar % 8 == 0) w.Program(track, start, DrumCh, Kits[static_cast<size_t>(bar / 8 % 3)]);
    if (bar % 4 == 0) notes.Play(start, Gate(rng, 50, 30, Quarter), Crash, 110);
    // Drum tracks mostly hold their hits for no time or a tick or two.
    for (int i = 0; i < 16; ++i) {
      const uint64_t at = start + static_cast<uint64_t>(i) * Sixteenth;
      const int hat = i % 8 == 6 ? OpenHat : (rng.Chance(15) ? PedalHat : ClosedHat);
      notes.Play(at, Gate(rng, 50, 40, Sixteenth), hat, rng.Range(50, 100));
      if (i % 4 == 0) notes.Play(at, Gate(rng, 50, 40, Eighth), Ride, rng.Range(40, 80));
      if (i % 8 == 0 || rng.Chance(12)) notes.Play(at, Gate(rng, 50, 40, Sixteenth), Kick, 110);
      if (i % 8 == 4) notes.Play(at, Gate(rng, 50, 40, Sixteenth), rng.Chance(30) ? Clap : Snare, 105);
      if (rng.Chance(10)) notes.Play(at, Gate(rng, 50, 40, Sixteenth), rng.Chance(50) ? LowTom : HighTom, 90);
    }
  }
}

}  // namespace

midi::MidiWriter TrafficSong() {
  midi::MidiWriter w(1, static_cast<uint16_t>(Ppq));
  w.TrackName(0, "VSTKLM traffic benchmark");
  w.Tempo(0, 0, 500000);
  w.EndTrackAt(0, SongEnd);
  Random rng(0x7AFF1C2024ull);
  for (int ch = 0; ch < 16; ++ch) {
    const int track = w.AddTrack();
    w.EndTrackAt(track, SongEnd);
    if (ch == DrumCh)
      DrumChannel(w, track, rng);
    else
      MelodicChannel(w, track, ch, rng);
  }
  return w;
}

}  // namespace vstklm::midigen
