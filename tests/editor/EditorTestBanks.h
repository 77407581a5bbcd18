// Banks for the editor tests: named presets that each sustain a looped
// sample, so held notes keep sounding.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "tools/bankwriter/BankWriter.h"

namespace vstklm::testing {

/// A bank whose presets (name, bank, program) each play one looped sample.
inline bankwriter::Bank NamedPresetBank(
    const std::vector<std::tuple<std::string, uint16_t, uint16_t>>& presets) {
  namespace bw = bankwriter;
  bw::Bank b;
  bw::Sample s;
  s.Name = "tri";
  for (int i = 0; i < 400; ++i) s.Points.push_back(static_cast<int16_t>((i % 100 < 50 ? i % 100 : 100 - i % 100) * 300 - 7500));
  s.LoopStart = 100;
  s.LoopEnd = 300;
  b.Samples.push_back(s);
  b.Instruments.push_back({"inst", {bw::Zone{{bw::Gen(sfgen::sampleModes, 1), bw::Gen(sfgen::sampleID, 0)}}}});
  for (auto& [name, bank, program] : presets) {
    bw::Preset p;
    p.Name = name;
    p.BankNumber = bank;
    p.Program = program;
    p.Zones = {bw::Zone{{bw::Gen(sfgen::instrument, 0)}}};
    b.Presets.push_back(p);
  }
  return b;
}

}  // namespace vstklm::testing
