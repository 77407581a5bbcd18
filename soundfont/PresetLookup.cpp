// Finding presets by bank and program, preloading their samples, and the
// preset listings.
#include <cstdio>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "soundfont/BankStorage.h"
#include "soundfont/Sf2Riff.h"

namespace vstklm {

namespace {

/// First preset with this bank and program, or -1.
int32_t FindPreset(const RPresetData* presets, int32_t count, uint16_t bank, uint16_t preset) {
  for (int32_t i = 0; i < count; ++i)
    if (presets[i].Bank == bank && presets[i].Preset == preset) return i;
  return -1;
}

/// Shows the busy cursor for as long as it lives.
class TBusyCursor {
public:
  TBusyCursor() { Sys().SetBusyCursor(true); }
  ~TBusyCursor() { Sys().SetBusyCursor(false); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

bool TSf2Riff::GetRPresetData(uint16_t Bank, uint16_t Preset, RPresetDataPtr& PD, bool BankOptional) {
  PD = nullptr;
  if (numPresets <= 0) return false;
  int32_t ix = numPresets == 1 ? 0 : FindPreset(Presets, numPresets, Bank, Preset);
  if (ix < 0 && BankOptional) {
    uint16_t fallback = Bank > 128 ? 128 : 0;
    ix = FindPreset(Presets, numPresets, fallback, Preset);
  }
  if (ix < 0) return false;
  PD = &Presets[ix];

  // Load every sample the preset can play, so that its notes find them.
  TBusyCursor busy;
  const RPresetData& p = *PD;
  for (uint16_t z = 1; z < p.numSplits; ++z) {
    const RInstData* inst = p.SplitPGENs[z].Inst;
    if (!inst) continue;
    for (uint16_t iz = 1; iz < inst->numSplits; ++iz) {
      const RInstGenList& zone = inst->SplitIGENs[iz];
      if (!zone.Gens[sfgen::sampleID].Defined) continue;
      GetRSampleDataWav(static_cast<uint16_t>(zone.Gens[sfgen::sampleID].Value));
      if (!zone.Sample || !zone.Sample->AWave) LogStr("got nil");
    }
  }
  return true;
}

RPresetDataPtr TSf2Riff::GetRPresetData(uint16_t Bank, uint16_t Preset, bool BankOptional) {
  RPresetDataPtr pd = nullptr;
  GetRPresetData(Bank, Preset, pd, BankOptional);
  return pd;
}

int32_t TSf2Riff::GetRPresetDataIx(uint16_t Bank, uint16_t Preset) const {
  if (numPresets <= 0) return -1;
  if (numPresets == 1) return 0;
  return FindPreset(Presets, numPresets, Bank, Preset);
}

int32_t TSf2Riff::NumBankPresets(uint8_t bank) const {
  int32_t n = 0;
  for (int32_t i = 0; i < numPresets; ++i)
    if (Presets[i].Bank == bank) ++n;
  return n;
}

std::string TSf2Riff::GetPresetName(uint16_t B, uint16_t P) const {
  if (numPresets == 1) return Presets[0].Name;
  int32_t ix = FindPreset(Presets, numPresets, B, P);
  return ix < 0 ? std::string() : Presets[ix].Name;
}

int32_t TSf2Riff::GetPresetNames(TPresetNameList& List, bool DrumsOnly) const {
  List.clear();
  if (numPresets == 1) DrumsOnly = false;
  if (DrumsOnly && NumBankPresets(128) == 0) DrumsOnly = false;
  int32_t count = 0;
  for (int32_t i = 0; i < numPresets; ++i) {
    RPresetData& p = Presets[i];
    if (DrumsOnly && p.Bank != 128) continue;
    char head[16];
    std::snprintf(head, sizeof head, "%.3d:%.3d=", static_cast<int>(p.Bank), static_cast<int>(p.Preset));
    List.push_back({head + p.Name, &p});
    ++count;
  }
  return count;
}

void TSf2Riff::GetPresetNamesOnly(TPresetNameList& List) const {
  List.clear();
  for (int32_t i = 0; i < numPresets; ++i) List.push_back({Presets[i].Name, &Presets[i]});
}

}  // namespace vstklm
