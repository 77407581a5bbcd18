// What the demo bank holds: its samples, instruments with their zones and
// generators, and the 129 presets (every General MIDI program, each played
// by the nearest of the five synthesised instruments, and one drum kit).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "soundfont/GeneratorLimits.h"  // generator numbers (sfgen::...)
#include "tools/demobank/DemoSounds.h"

namespace vstklm::demobank {

/// A generator and its 16-bit amount.
using GenValue = std::pair<uint16_t, int16_t>;

/// One instrument zone: keys `KeyLo`..`KeyHi` play sample `Sample` with
/// the zone's generators (key range, sample and sample mode are set from
/// the other fields by the bank builder).
struct ZonePlan {
  int KeyLo = 0, KeyHi = 127;
  int Sample = 0;  // index into `BankPlan::Samples`
  std::vector<GenValue> Gens;
};

struct InstrumentPlan {
  std::string Name;
  std::vector<GenValue> Global;  // the global zone; empty for none
  std::vector<ZonePlan> Zones;
};

struct PresetPlan {
  std::string Name;
  int Bank = 0, Program = 0;
  int Instrument = 0;  // index into `BankPlan::Instruments`
  std::vector<GenValue> Gens;
};

struct BankPlan {
  std::string Name;
  std::vector<SynthSample> Samples;
  std::vector<InstrumentPlan> Instruments;
  std::vector<PresetPlan> Presets;
};

/// The whole demo bank (deterministic).
BankPlan DemoBankPlan();

/// Seconds as timecents, the unit of the envelope times.
int16_t Timecents(double seconds);

}  // namespace vstklm::demobank
