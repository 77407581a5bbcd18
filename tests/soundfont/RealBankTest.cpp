// The General MIDI banks of the system, read by the bank reader and
// compared with the preset list another SoundFont program prints for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>

#include "tests/soundfont/BankTestSupport.h"

namespace vstklm::testing {
namespace {

struct ListedPreset {
  int Bank, Program;
  std::string Name;
};

/// The preset list of `path` as the fluidsynth shell prints it ("inst 1"),
/// or nothing when that program is not installed or fails.
std::vector<ListedPreset> FluidsynthPresetList(const std::string& path) {
  std::vector<ListedPreset> out;
  if (!std::filesystem::exists("/usr/bin/fluidsynth")) return out;
  std::string cmd = "echo 'inst 1' | /usr/bin/fluidsynth -a file -o audio.file.name=/dev/null -n -q '" + path +
                    "' 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  ::pclose(p);
  // Lines "BBB-PPP Name".
  auto digits = [](const std::string& l, size_t at) {
    return std::isdigit(static_cast<unsigned char>(l[at])) && std::isdigit(static_cast<unsigned char>(l[at + 1])) &&
           std::isdigit(static_cast<unsigned char>(l[at + 2]));
  };
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l))
    if (l.size() >= 8 && digits(l, 0) && l[3] == '-' && digits(l, 4) && l[7] == ' ')
      out.push_back({std::stoi(l.substr(0, 3)), std::stoi(l.substr(4, 3)), l.substr(8)});
  return out;
}

/// Indices of the samples that the preset's zones can play.
std::set<int> SamplesPlayedBy(const RPresetData& p) {
  std::set<int> out;
  for (int z = 1; z < p.numSplits; ++z) {
    const RInstData* inst = p.SplitPGENs[z].Inst;
    for (int iz = 1; inst && iz < inst->numSplits; ++iz)
      if (const RSampleData* s = inst->SplitIGENs[iz].Sample) out.insert(s->Indx);
  }
  return out;
}

std::set<int> LoadedSamples(const TSf2Riff& bank) {
  std::set<int> out;
  for (int i = 0; i < bank.numSmpls; ++i)
    if (bank.AllSamples[i].AWave) out.insert(i);
  return out;
}

class RealBank : public BankTest, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  }
};

TEST_P(RealBank, EveryListedPresetIsFoundWithItsName) {
  TSf2Riff bank(GetParam());
  ASSERT_EQ(bank.FileType, kSf2Bank);
  EXPECT_TRUE(platform.Boxes.empty());
  std::vector<ListedPreset> listed = FluidsynthPresetList(GetParam());
  if (listed.empty()) GTEST_SKIP() << "fluidsynth gave no preset list";
  EXPECT_EQ(static_cast<size_t>(bank.numPresets), listed.size());
  for (const ListedPreset& l : listed) {
    SCOPED_TRACE(::testing::Message() << l.Bank << ":" << l.Program << " " << l.Name);
    int32_t ix = bank.GetRPresetDataIx(static_cast<uint16_t>(l.Bank), static_cast<uint16_t>(l.Program));
    ASSERT_GE(ix, 0);
    EXPECT_EQ(bank.Presets[ix].Name, l.Name);
    EXPECT_EQ(bank.GetPresetName(static_cast<uint16_t>(l.Bank), static_cast<uint16_t>(l.Program)), l.Name);
  }
  // The sorted array is the listed order.
  for (int i = 0; i + 1 < bank.numPresets; ++i)
    EXPECT_LE(bank.Presets[i].Bank * 256 + bank.Presets[i].Preset,
              bank.Presets[i + 1].Bank * 256 + bank.Presets[i + 1].Preset);
}

TEST_P(RealBank, PreloadingLoadsOnlyTheSamplesPresetsUse) {
  TSf2Riff bank(GetParam());
  ASSERT_EQ(bank.FileType, kSf2Bank);
  EXPECT_TRUE(LoadedSamples(bank).empty());
  std::set<int> used;
  for (int i = 0; i < bank.numPresets; ++i) {
    const RPresetData& p = bank.Presets[i];
    RPresetDataPtr pd = bank.GetRPresetData(p.Bank, p.Preset, false);
    ASSERT_EQ(pd, &bank.Presets[i]) << p.Name;
    std::set<int> mine = SamplesPlayedBy(p);
    EXPECT_FALSE(mine.empty()) << p.Name;
    used.insert(mine.begin(), mine.end());
    ASSERT_EQ(LoadedSamples(bank), used) << "after " << p.Name;
  }
  EXPECT_TRUE(platform.LogLines().empty());

  // The loaded points are the stored ones.
  std::ifstream file(GetParam(), std::ios::binary);
  for (int i : {*used.begin(), *used.rbegin()}) {
    const RSampleData& s = bank.AllSamples[i];
    std::vector<int16_t> raw(s.NumSamples);
    file.seekg(static_cast<std::streamoff>(bank.SampleFPos) + 2 * static_cast<std::streamoff>(s.FileOfs));
    file.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(2 * raw.size()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), s.AWave)) << s.Name;
  }
}

TEST_P(RealBank, TablesAreConsistent) {
  TSf2Riff bank(GetParam());
  int zones = 0;
  for (int i = 0; i < bank.numInsts; ++i) {
    const RInstData& inst = bank.Insts[i];
    ASSERT_GE(inst.numSplits, 1);
    for (int z = 1; z < inst.numSplits; ++z) {
      const RInstGenList& zone = inst.SplitIGENs[z];
      ++zones;
      ASSERT_NE(zone.Sample, nullptr) << inst.Name << " zone " << z;
      EXPECT_LE(zone.Sample->Endloop, zone.Sample->NumSamples);
      EXPECT_GT(zone.Sample->SampleRate, 0u);
    }
  }
  EXPECT_GT(zones, bank.numInsts);
  EXPECT_FALSE(bank.INAM.empty());
}

INSTANTIATE_TEST_SUITE_P(GeneralMidi, RealBank,
                         ::testing::Values("/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(std::strstr(i.param, "Fluid") ? "FluidR3" : "TimGM6mb");
                         });

}  // namespace
}  // namespace vstklm::testing
