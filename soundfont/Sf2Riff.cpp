// Construction and destruction of a bank (first version: no reading yet).
#include "soundfont/Sf2Riff.h"

#include <mutex>
#include <vector>

namespace vstklm {

struct TSf2Riff::TStorage {
  std::unique_ptr<ByteStream> Stream;
  std::mutex SampleMutex;
};

struct TSf2Riff::TRawTables {};

TSf2Riff::TSf2Riff(const std::string& aFileName) : FileName(aFileName), Store(std::make_unique<TStorage>()) {}

TSf2Riff::TSf2Riff(std::unique_ptr<ByteStream> stream, const std::string& displayName)
    : FileName(displayName), Store(std::make_unique<TStorage>()) {
  Store->Stream = std::move(stream);
}

TSf2Riff::~TSf2Riff() = default;

void TSf2Riff::ReadRiff(ByteStream&) {}
void TSf2Riff::FillPresetPool(TRawTables&) {}
void TSf2Riff::FillSampleTable(const TRawTables&) {}
void TSf2Riff::FillInstrumentTable(const TRawTables&) {}
void TSf2Riff::FillPresets(const TRawTables&) {}
void TSf2Riff::SortPresets() {}

bool TSf2Riff::GetRSampleDataWav(uint16_t) { return false; }

bool TSf2Riff::GetRPresetData(uint16_t, uint16_t, RPresetDataPtr& PD, bool) {
  PD = nullptr;
  return false;
}
RPresetDataPtr TSf2Riff::GetRPresetData(uint16_t Bank, uint16_t Preset, bool BankOptional) {
  RPresetDataPtr pd = nullptr;
  GetRPresetData(Bank, Preset, pd, BankOptional);
  return pd;
}
int32_t TSf2Riff::GetRPresetDataIx(uint16_t, uint16_t) const { return -1; }
int32_t TSf2Riff::NumBankPresets(uint8_t) const { return 0; }
std::string TSf2Riff::GetPresetName(uint16_t, uint16_t) const { return {}; }
int32_t TSf2Riff::GetPresetNames(TPresetNameList& List, bool) const {
  List.clear();
  return 0;
}
void TSf2Riff::GetPresetNamesOnly(TPresetNameList& List) const { List.clear(); }

bool TSf2Riff::GetZoneGenerator(const RPresetGenList*, uint8_t, int16_t& Value) {
  Value = 0;
  return false;
}
int32_t TSf2Riff::GetPresetZoneModulators(const RPresetGenList*, PCCModulator* List, const RPresetGenList*) {
  for (int i = 0; i < kModulatorListSize; ++i) List[i] = nullptr;
  return 0;
}
int32_t TSf2Riff::GetNoteOnModulators(const RInstGenList*, PCCModulator* List, const RInstGenList*) {
  for (int i = 0; i < kModulatorListSize; ++i) List[i] = nullptr;
  return 0;
}
int32_t TSf2Riff::GetCCModulators(const RInstGenList*, PCCModulator* List, const RInstGenList*) {
  for (int i = 0; i < kModulatorListSize; ++i) List[i] = nullptr;
  return 0;
}

}  // namespace vstklm
