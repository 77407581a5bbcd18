// Banks for the engine tests, made with the bank writer and read from
// memory. Each is built once and kept for the whole test run (voices and
// channel presets point into it, as they point into a real bank).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm::enginetest {

namespace bw = bankwriter;

/// Programs of the standard test bank (bank 0 unless noted). All play a
/// 441 Hz sine looped forever at full sustain, except where noted.
enum TestProgram : int {
  kLoop = 0,       ///< the looped sine (also 0:5, 1:7, 2:7, 5:7, 0:30, 128:0)
  kExclusive = 10, ///< the looped sine in exclusive class 5, 1 s release
  kShort = 20,     ///< a 200-point one-shot: its voice ends within one block
  kTuned = 40,     ///< the looped sine with controller 16 -> fine tune +100
                   ///< cents and controller 17 -> attenuation 200 cB
};

inline bw::Zone MakeZone(std::vector<bw::Generator> gens, std::vector<bw::Modulator> mods = {}) {
  bw::Zone z;
  z.Gens = std::move(gens);
  z.Mods = std::move(mods);
  return z;
}

inline bw::Preset MakePreset(const char* name, int bank, int program, int instrument) {
  bw::Preset p;
  p.Name = name;
  p.BankNumber = static_cast<uint16_t>(bank);
  p.Program = static_cast<uint16_t>(program);
  p.Zones.push_back(MakeZone({bw::Gen(sfgen::instrument, static_cast<int16_t>(instrument))}));
  return p;
}

/// Reads bank bytes into a bank object that lives for the rest of the run.
inline TSf2Riff* KeepBank(const std::vector<uint8_t>& bytes, const char* name) {
  static std::vector<std::unique_ptr<TSf2Riff>> banks;
  banks.push_back(std::make_unique<TSf2Riff>(std::make_unique<MemoryByteStream>(bytes), name));
  return banks.back().get();
}

/// The samples and instruments every test bank shares; presets are added
/// by the callers.
inline bw::Bank BaseBank() {
  bw::Bank b;
  bw::Sample& loop = b.Samples.emplace_back();
  loop.Name = "loop";
  loop.Points = bw::MakeSine(4410, 100);
  loop.LoopStart = 100;
  loop.LoopEnd = 4400;
  bw::Sample& shortOne = b.Samples.emplace_back();
  shortOne.Name = "short";
  shortOne.Points = bw::MakeSine(200, 50);

  const auto loopZone = [](std::vector<bw::Generator> extra, std::vector<bw::Modulator> mods = {}) {
    extra.push_back(bw::Gen(sfgen::sampleModes, 1));
    extra.push_back(bw::Gen(sfgen::sampleID, 0));
    return MakeZone(std::move(extra), std::move(mods));
  };
  b.Instruments.push_back({"Loop", {loopZone({})}});
  // A one-second release, so that a cut visibly shortens it.
  b.Instruments.push_back(
      {"Exclusive", {loopZone({bw::Gen(sfgen::exclusiveClass, 5), bw::Gen(sfgen::releaseVolEnv, 0)})}});
  b.Instruments.push_back({"Short", {MakeZone({bw::Gen(sfgen::sampleID, 1)})}});
  bw::Modulator tune;
  tune.SrcOper = bw::ModSource(16, true);
  tune.DestOper = sfgen::fineTune;
  tune.Amount = 100;
  bw::Modulator atten;
  atten.SrcOper = bw::ModSource(17, true);
  atten.DestOper = sfgen::initialAttenuation;
  atten.Amount = 200;
  b.Instruments.push_back({"Tuned", {loopZone({}, {tune, atten})}});
  return b;
}

/// The standard bank: the programs of `TestProgram`.
inline std::vector<uint8_t> StandardBankBytes() {
  bw::Bank b = BaseBank();
  b.Presets = {
      MakePreset("Loop", 0, kLoop, 0),          MakePreset("Loop 5", 0, 5, 0),
      MakePreset("Loop 1:7", 1, 7, 0),          MakePreset("Loop 2:7", 2, 7, 0),
      MakePreset("Loop 5:7", 5, 7, 0),          MakePreset("Loop 30", 0, 30, 0),
      MakePreset("Exclusive", 0, kExclusive, 1), MakePreset("Short", 0, kShort, 2),
      MakePreset("Tuned", 0, kTuned, 3),        MakePreset("Drums", 128, 0, 0),
  };
  return bw::BuildBank(b);
}

inline TSf2Riff* StandardBank() {
  static TSf2Riff* bank = KeepBank(StandardBankBytes(), "standard.sf2");
  return bank;
}

/// A bank with exactly the presets `numbers` (bank, program) of the looped
/// sine, for the lookup fallbacks.
inline TSf2Riff* BankWithPresets(const std::vector<std::pair<int, int>>& numbers) {
  bw::Bank b = BaseBank();
  for (auto [bank, program] : numbers) b.Presets.push_back(MakePreset("p", bank, program, 0));
  return KeepBank(bw::BuildBank(b), "presets.sf2");
}

}  // namespace vstklm::enginetest
