#include "tools/demobank/DemoBankPlan.h"

#include <array>
#include <cmath>

namespace vstklm::demobank {

int16_t Timecents(double seconds) {
  return static_cast<int16_t>(std::nearbyint(1200.0 * std::log2(seconds)));
}

namespace {

/// Absolute cents of a frequency (8.176 Hz is 0).
int16_t AbsCents(double hz) { return static_cast<int16_t>(std::nearbyint(1200.0 * std::log2(hz / 8.176))); }

/// Adds the samples of one melodic instrument and its zones: each sample
/// covers the keys nearest to its root.
InstrumentPlan Melodic(BankPlan& bank, const std::string& name, Voice voice,
                       const std::vector<int>& roots, std::vector<GenValue> global) {
  InstrumentPlan inst;
  inst.Name = name;
  inst.Global = std::move(global);
  inst.Global.push_back({sfgen::sampleModes, 1});  // loop continuously
  std::vector<SynthSample> samples = MelodicSamples(voice, roots);
  for (size_t i = 0; i < samples.size(); ++i) {
    ZonePlan zone;
    zone.KeyLo = i == 0 ? 0 : (roots[i - 1] + roots[i]) / 2 + 1;
    zone.KeyHi = i + 1 == roots.size() ? 127 : (roots[i] + roots[i + 1]) / 2;
    zone.Sample = static_cast<int>(bank.Samples.size());
    bank.Samples.push_back(std::move(samples[i]));
    inst.Zones.push_back(std::move(zone));
  }
  return inst;
}

/// The drum kit: one zone per key (General MIDI percussion map), drums
/// played at their own pitch except the toms, which follow the key.
InstrumentPlan Kit(BankPlan& bank) {
  InstrumentPlan kit;
  kit.Name = "Standard Kit";
  kit.Global = {{sfgen::sampleModes, 0}, {sfgen::scaleTuning, 0}, {sfgen::releaseVolEnv, Timecents(0.8)}};
  auto sample = [&](Drum d) {
    bank.Samples.push_back(DrumSample(d));
    return static_cast<int>(bank.Samples.size()) - 1;
  };
  auto zone = [&](int key, int s, std::vector<GenValue> gens = {}) {
    kit.Zones.push_back({key, key, s, std::move(gens)});
  };
  const int kick = sample(Drum::Kick), snare = sample(Drum::Snare),
            stick = sample(Drum::SideStick), clap = sample(Drum::Clap),
            closedHat = sample(Drum::ClosedHat), openHat = sample(Drum::OpenHat),
            crash = sample(Drum::Crash), ride = sample(Drum::Ride), tom = sample(Drum::Tom);
  const GenValue longRelease{sfgen::releaseVolEnv, Timecents(2.0)};
  zone(35, kick, {{sfgen::initialAttenuation, 20}});
  zone(36, kick);
  zone(37, stick);
  zone(38, snare);
  zone(39, clap, {{sfgen::pan, -150}});
  zone(40, snare, {{sfgen::initialAttenuation, 15}});
  // Hi-hats cut each other off (exclusive class 1).
  zone(42, closedHat, {{sfgen::pan, 200}, {sfgen::exclusiveClass, 1}});
  zone(44, closedHat, {{sfgen::pan, 200}, {sfgen::exclusiveClass, 1}, {sfgen::initialAttenuation, 40}});
  zone(46, openHat, {{sfgen::pan, 200}, {sfgen::exclusiveClass, 1}, longRelease});
  zone(49, crash, {{sfgen::pan, -250}, longRelease});
  zone(57, crash, {{sfgen::pan, 250}, longRelease});
  zone(52, crash, {{sfgen::pan, 300}, longRelease, {sfgen::initialAttenuation, 30}});
  zone(55, crash, {{sfgen::pan, -300}, longRelease, {sfgen::initialAttenuation, 30}});
  zone(51, ride, {{sfgen::pan, 250}, longRelease});
  zone(59, ride, {{sfgen::pan, 250}, longRelease});
  zone(53, ride, {{sfgen::pan, 250}, longRelease, {sfgen::initialAttenuation, -20}});
  // Toms from low floor to high, spread from right to left as seen from
  // the drummer's seat, pitched by key around the sample's root.
  const std::array<int, 6> toms{41, 43, 45, 47, 48, 50};
  for (size_t i = 0; i < toms.size(); ++i)
    zone(toms[i], tom,
         {{sfgen::scaleTuning, 100},
          {sfgen::overridingRootKey, 45},
          {sfgen::pan, static_cast<int16_t>(300 - 120 * static_cast<int>(i))}});
  return kit;
}

/// The sixteen General MIDI families (eight programs each) and the
/// instrument each is played with.
struct Family {
  const char* Name;
  int Instrument;
};

enum InstrumentIndex { Piano, Organ, Bass, Strings, Flute, Drums };

constexpr std::array<Family, 16> Families{{
    {"Piano", Piano},        {"Chromatic", Piano},  {"Organ", Organ},
    {"Guitar", Piano},       {"Bass", Bass},        {"Strings", Strings},
    {"Ensemble", Strings},   {"Brass", Organ},      {"Reed", Organ},
    {"Pipe", Flute},         {"Synth Lead", Flute}, {"Synth Pad", Strings},
    {"Synth Effects", Strings}, {"Ethnic", Piano},  {"Percussive", Piano},
    {"Sound Effects", Flute},
}};

}  // namespace

BankPlan DemoBankPlan() {
  BankPlan bank;
  bank.Name = "VSTKLM Demo Bank";
  // Instrument order matches InstrumentIndex.
  bank.Instruments.push_back(Melodic(bank, "Demo Piano", Voice::Piano, {36, 52, 67, 84},
                                     {{sfgen::attackVolEnv, Timecents(0.002)},
                                      {sfgen::decayVolEnv, Timecents(7.0)},
                                      {sfgen::keynumToVolEnvDecay, 40},
                                      {sfgen::sustainVolEnv, 1000},
                                      {sfgen::releaseVolEnv, Timecents(0.35)}}));
  bank.Instruments.push_back(Melodic(bank, "Demo Organ", Voice::Organ, {36, 60, 84},
                                     {{sfgen::attackVolEnv, Timecents(0.005)},
                                      {sfgen::releaseVolEnv, Timecents(0.08)},
                                      {sfgen::initialAttenuation, 40}}));
  bank.Instruments.push_back(Melodic(bank, "Demo Bass", Voice::Bass, {28, 40, 52},
                                     {{sfgen::attackVolEnv, Timecents(0.002)},
                                      {sfgen::decayVolEnv, Timecents(4.0)},
                                      {sfgen::sustainVolEnv, 250},
                                      {sfgen::releaseVolEnv, Timecents(0.1)}}));
  bank.Instruments.push_back(Melodic(bank, "Demo Strings", Voice::Strings, {43, 55, 67, 79},
                                     {{sfgen::attackVolEnv, Timecents(0.25)},
                                      {sfgen::releaseVolEnv, Timecents(0.6)},
                                      {sfgen::initialFilterFc, AbsCents(4700.0)},
                                      {sfgen::initialAttenuation, 30}}));
  bank.Instruments.push_back(Melodic(bank, "Demo Flute", Voice::Flute, {67, 79, 91},
                                     {{sfgen::attackVolEnv, Timecents(0.04)},
                                      {sfgen::releaseVolEnv, Timecents(0.15)},
                                      {sfgen::delayVibLFO, Timecents(0.35)},
                                      {sfgen::freqVibLFO, AbsCents(5.2)},
                                      {sfgen::vibLfoToPitch, 12}}));
  bank.Instruments.push_back(Kit(bank));

  for (int program = 0; program < 128; ++program) {
    const Family& family = Families[static_cast<size_t>(program / 8)];
    PresetPlan preset;
    preset.Program = program;
    preset.Instrument = family.Instrument;
    preset.Name = std::string(family.Name) + " " + std::to_string(program % 8 + 1);
    bank.Presets.push_back(std::move(preset));
  }
  // The programs the demo piece plays get the instruments' own names.
  for (auto [program, instrument] : {std::pair{0, Piano}, {16, Organ}, {33, Bass},
                                     {48, Strings}, {73, Flute}})
    bank.Presets[static_cast<size_t>(program)].Name =
        bank.Instruments[static_cast<size_t>(instrument)].Name;
  bank.Presets.push_back({"Standard Kit", 128, 0, Drums, {}});
  return bank;
}

}  // namespace vstklm::demobank
