// libFuzzer target: any bytes, read as a bank from memory, then every
// lookup, every zone query and the loading of every sample a preset plays.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ByteStream.h"
#include "soundfont/Sf2Riff.h"
#include "tests/support/RecordingPlatform.h"

namespace {

/// Message boxes and log lines are dropped: nothing blocks, nothing grows.
class QuietPlatform final : public vstklm::testing::RecordingPlatform {
public:
  void DebugOutput(const std::string&) override {}
  int MessageBox(const std::string&, const std::string&, unsigned) override { return vstklm::IdOk; }
  void SetBusyCursor(bool) override {}
};

volatile int64_t Sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vstklm;
  static QuietPlatform* platform = [] {
    auto* p = new QuietPlatform;
    SetPlatform(p);
    return p;
  }();
  (void)platform;

  TSf2Riff bank(std::make_unique<MemoryByteStream>(data, size), "fuzz.sf2");
  int64_t sum = bank.numPresets + bank.numInsts + bank.numSmpls;
  PCCModulator list[kModulatorListSize];
  for (int i = 0; i < bank.numInsts; ++i) {
    const RInstData& inst = bank.Insts[i];
    for (int z = 0; z < inst.numSplits; ++z) {
      sum += TSf2Riff::GetNoteOnModulators(&inst.SplitIGENs[z], list, &inst.SplitIGENs[0]);
      sum += TSf2Riff::GetCCModulators(&inst.SplitIGENs[z], list, &inst.SplitIGENs[0]);
      for (int k = 0; k < kModulatorListSize && list[k]; ++k) sum += list[k]->Amount;
    }
  }
  for (int p = 0; p < bank.numPresets; ++p) {
    const RPresetData& pre = bank.Presets[p];
    RPresetDataPtr pd = bank.GetRPresetData(pre.Bank, pre.Preset, true);
    if (!pd) continue;
    for (int z = 0; z < pd->numSplits; ++z) {
      const RPresetGenList& zone = pd->SplitPGENs[z];
      int16_t v = 0;
      TSf2Riff::GetZoneGenerator(&zone, static_cast<uint8_t>(z % 64), v);
      sum += v + TSf2Riff::GetPresetZoneModulators(&zone, list, &pd->SplitPGENs[0]);
      const RInstData* inst = z > 0 ? zone.Inst : nullptr;
      for (int iz = 1; inst && iz < inst->numSplits; ++iz) {
        const RSampleData* s = inst->SplitIGENs[iz].Sample;
        if (!s || !s->AWave) continue;
        for (uint32_t k = 0; k < s->NumSamples; ++k) sum += s->AWave[k];
        if (s->Endloop > 0) sum += s->AWave[s->Endloop - 1] + s->AWave[s->Startloop];
      }
    }
  }
  for (uint16_t b : {0, 1, 128, 129, 256})
    for (uint16_t pr : {0, 5, 127}) {
      sum += bank.GetRPresetDataIx(b, pr);
      sum += static_cast<int64_t>(bank.GetPresetName(b, pr).size());
      sum += bank.GetRPresetData(b, pr, false) != nullptr;
    }
  TPresetNameList names;
  sum += bank.GetPresetNames(names, true);
  bank.GetPresetNamesOnly(names);
  sum += bank.NumBankPresets(128);
  for (int s = 0; s < bank.numSmpls && s < 4096; ++s) sum += bank.GetRSampleDataWav(static_cast<uint16_t>(s));
  Sink = sum;
  return 0;
}
