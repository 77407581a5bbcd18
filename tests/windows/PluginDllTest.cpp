// The plug-in DLL loaded as a Windows host loads it, on what only Windows
// has: bank paths in UTF-16 with any letters, files other programs hold
// open, the registry key read at load, the debugger output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/plugin/PluginTestEnv.h"
#include "tests/soundfont/BankTestSupport.h"
#include "tools/host/ChunkText.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;
using host::PluginInstance;

fs::path Utf8Path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string PathText(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

void WriteBank(const fs::path& file, const std::string& presetName) {
  std::vector<uint8_t> bytes = bw::BuildBank(SmallBank({{presetName, 0, 0}, {"Kit", 128, 0}}));
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string PresetName(PluginInstance& inst, int channel) {
  vst2::MidiProgramName rec{};
  inst.Dispatch(vst2::effGetMidiProgramName, channel, 0, &rec);
  return rec.name;
}

std::string ChunkBankPath(PluginInstance& inst) {
  std::string text = host::DecodeChunkText(inst.GetChunk());
  size_t a = text.find('|', text.find('|') + 1), b = text.find('|', a + 1);
  return a == std::string::npos || b == std::string::npos ? "<" + text + ">" : text.substr(a + 1, b - a - 1);
}

TEST(PluginDll, BankInAFolderWithAnyLettersAndSpacesOpens) {
  PluginTestEnv env;
  const fs::path folder = env.Root / Utf8Path("Klänge und Bänke 音色");
  fs::create_directories(folder);
  const fs::path bank = folder / Utf8Path("Flügel Nr. 1.sf2");
  WriteBank(bank, "Grand");
  win::WriteTextSetting("Default SoundFont", PathText(bank));
  PluginInstance inst(env.Load());
  ASSERT_NE(inst.Effect(), nullptr);
  EXPECT_EQ(PresetName(inst, 0), "Grand");
  EXPECT_EQ(PresetName(inst, 9), "Kit");
  EXPECT_EQ(ChunkBankPath(inst), PathText(bank));
  // The same bank named by the chunk in other letter case is not read again.
  std::string upper = PathText(bank);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (auto [lower, capital] : {std::pair{"ä", "Ä"}, std::pair{"ü", "Ü"}})
    for (size_t at; (at = upper.find(lower)) != std::string::npos;) upper.replace(at, 2, capital);
  inst.SetChunk(host::EncodeChunkText("VSTKV|1.000|" + upper + "|-1|0"));
  EXPECT_EQ(ChunkBankPath(inst), PathText(bank));
}

TEST(PluginDll, BankThatAnotherProgramHoldsOpenForWritingOpens) {
  PluginTestEnv env;
  const fs::path bank = env.Root / "held.sf2";
  WriteBank(bank, "Held");
  HANDLE other = CreateFileW(bank.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  win::WriteTextSetting("Default SoundFont", PathText(bank));
  {
    PluginInstance inst(env.Load());
    EXPECT_EQ(PresetName(inst, 0), "Held");
    // Sample data are read while the other program still holds the file.
    inst.Start();
    inst.SendMidi({{0, 0x90, 60, 100}});
    std::vector<float> l(512), r(512);
    inst.Process(l.data(), r.data(), 512);
    float peak = 0;
    for (float v : l) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f);
  }
  CloseHandle(other);
}

TEST(PluginDll, BankBesideTheLibraryAndTheLogOfTheStart) {
  PluginTestEnv env("Mein Flügel.dll");
  WriteBank(fs::path(env.LibFolder()) / "DURAr.SF2", "Beside");
  PluginInstance inst(env.Load());
  EXPECT_EQ(PresetName(inst, 0), "Beside");
  EXPECT_EQ(ChunkBankPath(inst), PathText(fs::path(env.LibFolder()) / "DURAr.SF2"));
  char name[64] = {};
  inst.Dispatch(vst2::effGetEffectName, 0, 0, name);
  EXPECT_STREQ(name, "Mein Fl\xFCgel");  // the ANSI code page's form
  const std::vector<std::string> log = env.LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "GetModuleName=Mein Flügel.dll");
  EXPECT_NE(std::find(log.begin(), log.end(), "Init0 OK"), log.end());
}

TEST(PluginDll, TheVersionTextComesFromTheVersionBlock) {
  // The same plug-in built with FileVersion 2.3.4.5 in its version block.
  PluginTestEnv env(std::string("VSTKLM") + kPluginSuffix, PLUGIN_VERSION_PROBE);
  PluginInstance inst(env.Load());
  EXPECT_EQ(host::DecodeChunkText(inst.GetChunk()), "VSTKV|2.345||-1|0");
}

}  // namespace
}  // namespace vstklm::testing
