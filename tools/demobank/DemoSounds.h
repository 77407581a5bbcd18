// The demo bank's sounds, synthesised from sines and noise (no recorded
// material): looped tones for the melodic instruments and one-shot drums.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vstklm::demobank {

/// One mono sample with its pitch and loop, ready for a bank.
struct SynthSample {
  std::string Name;               // at most 20 characters
  std::vector<int16_t> Points;    // the sound (no zero padding)
  uint32_t SampleRate = 22050;
  int RootKey = 60;               // the key that plays it at its own pitch
  bool Looped = false;
  uint32_t LoopStart = 0;         // first point of the loop
  uint32_t LoopEnd = 0;           // first point after the loop
};

/// Instruments the melodic presets are built from.
enum class Voice { Piano, Organ, Bass, Strings, Flute };

/// The looped samples of one instrument, one per root key in `roots`. Each
/// loop holds a whole number of periods of every partial, so it repeats
/// without a click.
std::vector<SynthSample> MelodicSamples(Voice voice, const std::vector<int>& roots);

/// Drum sounds (one-shot, 32 kHz).
enum class Drum { Kick, Snare, SideStick, Clap, ClosedHat, OpenHat, Crash, Ride, Tom };
SynthSample DrumSample(Drum drum);

}  // namespace vstklm::demobank
