#include "tools/demobank/DemoBank.h"

namespace vstklm::demobank {

namespace {

std::vector<bankwriter::Generator> Gens(const std::vector<GenValue>& values) {
  std::vector<bankwriter::Generator> out;
  for (const GenValue& v : values) out.push_back(bankwriter::Gen(v.first, v.second));
  return out;
}

}  // namespace

bankwriter::Bank ToBank(const BankPlan& plan) {
  bankwriter::Bank bank;
  bank.Name = plan.Name;
  bank.Info = {{"ISFT", "vstklm-demobank"},
               {"ICMT", "Synthesised from sines and noise; no recorded sounds."}};
  for (const SynthSample& s : plan.Samples) {
    bankwriter::Sample& out = bank.Samples.emplace_back();
    out.Name = s.Name;
    out.Points = s.Points;
    out.SampleRate = s.SampleRate;
    out.OriginalKey = static_cast<uint8_t>(s.RootKey);
    if (s.Looped) {
      out.LoopStart = s.LoopStart;
      out.LoopEnd = s.LoopEnd;
    } else {
      // One-shot sounds never loop; their loop points still lie inside the
      // sample, near its silent end, as readers expect valid ones.
      auto size = static_cast<uint32_t>(s.Points.size());
      out.LoopStart = size > 24 ? size - 24 : 0;
      out.LoopEnd = size > 8 ? size - 8 : size;
    }
  }
  for (const InstrumentPlan& inst : plan.Instruments) {
    bankwriter::Instrument& out = bank.Instruments.emplace_back();
    out.Name = inst.Name;
    if (!inst.Global.empty()) out.Zones.push_back({Gens(inst.Global), {}});
    for (const ZonePlan& zone : inst.Zones) {
      bankwriter::Zone z;
      z.Gens.push_back(bankwriter::Range(sfgen::keyRange, static_cast<uint8_t>(zone.KeyLo),
                                         static_cast<uint8_t>(zone.KeyHi)));
      for (const bankwriter::Generator& g : Gens(zone.Gens)) z.Gens.push_back(g);
      z.Gens.push_back(bankwriter::Gen(sfgen::sampleID, static_cast<int16_t>(zone.Sample)));
      out.Zones.push_back(std::move(z));
    }
  }
  for (const PresetPlan& preset : plan.Presets) {
    bankwriter::Preset& out = bank.Presets.emplace_back();
    out.Name = preset.Name;
    out.Program = static_cast<uint16_t>(preset.Program);
    out.BankNumber = static_cast<uint16_t>(preset.Bank);
    bankwriter::Zone z{Gens(preset.Gens), {}};
    z.Gens.push_back(bankwriter::Gen(sfgen::instrument, static_cast<int16_t>(preset.Instrument)));
    out.Zones.push_back(std::move(z));
  }
  return bank;
}

}  // namespace vstklm::demobank
