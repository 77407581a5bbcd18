// Bank switching and the restored reverb program through the loaded binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/plugin/PluginTestEnv.h"

namespace vstklm::testing {
namespace {

using host::PluginInstance;
namespace fs = std::filesystem;
const char* const kSmallBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kLargeBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

void Restore(PluginInstance& inst, const std::string& text) {
  std::vector<unsigned char> c = MakeChunk(text);
  inst.Dispatch(vst2::effSetChunk, 0, 1024, c.data());
}

std::string PresetName(PluginInstance& inst, int channel, int program) {
  vst2::MidiProgramName rec{};
  rec.thisProgramIndex = program;
  inst.Dispatch(vst2::effGetMidiProgramName, channel, 0, &rec);
  return rec.name;
}

int CountLines(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.rfind(prefix, 0) == 0;
  }));
}

class BankBinary : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kSmallBank) || !fs::exists(kLargeBank)) GTEST_SKIP() << "real banks not installed";
    BankA = (Env.Root / "a.sf2").string();
    fs::copy_file(kSmallBank, BankA);
    Env.WriteSettings("Default SoundFont=" + BankA + "\n");
  }
  PluginTestEnv Env;
  std::string BankA;
};

TEST_F(BankBinary, SwitchingBackTakesTheKeptBankWithoutReadingItsFile) {
  PluginInstance inst(Env.Load());
  const std::string nameA = PresetName(inst, 0, 0);
  Restore(inst, std::string("VSTKV|1.000|") + kLargeBank + "|-1|0");
  const std::string nameB = PresetName(inst, 0, 0);
  ASSERT_NE(nameA, nameB);
  // A's file is spoiled; switching back must reuse the loaded bank.
  std::ofstream(BankA, std::ios::trunc) << "spoiled";
  int boxesBefore = CountLines(Env.LogLines(), "MessageBox:");
  Restore(inst, "VSTKV|1.000|" + BankA + "|-1|0");
  EXPECT_EQ(PresetName(inst, 0, 0), nameA);
  EXPECT_EQ(CountLines(Env.LogLines(), "MessageBox:"), boxesBefore);
  void* data = nullptr;
  inst.Dispatch(vst2::effGetChunk, 0, 0, &data);
  EXPECT_EQ(ChunkText(data, 1024), "VSTKV|1.000|" + BankA + "|-1|0");
}

TEST_F(BankBinary, PathDifferingOnlyInLetterCaseKeepsTheBank) {
  PluginInstance inst(Env.Load());
  const std::string nameA = PresetName(inst, 9, 0);
  const std::string upper = (Env.Root / "A.SF2").string();
  // Another bank under the upper-case name, where the file system tells the
  // names apart; where it ignores case (Windows) the name is A's own file,
  // and the chunk below shows the bank was not exchanged.
  if (!fs::exists(upper)) fs::copy_file(kLargeBank, upper);
  Restore(inst, "VSTKV|1.000|" + upper + "|2|3");
  EXPECT_EQ(PresetName(inst, 9, 0), nameA);
  void* data = nullptr;
  inst.Dispatch(vst2::effGetChunk, 0, 0, &data);
  EXPECT_EQ(ChunkText(data, 1024), "VSTKV|1.000|" + BankA + "|2|3");
}

// Renders a few notes on channel 0 in a freshly loaded library (reverb
// settings at their initial values, program 1 selected at construction)
// after restoring `reverb`, and answers the output samples.
std::vector<float> RenderAfterRestore(const std::string& bank, int reverb) {
  PluginTestEnv env;
  env.WriteSettings("Default SoundFont=" + bank + "\n");
  PluginInstance inst(env.Load());
  inst.Start(44100.0f, 512);
  Restore(inst, "VSTKV|1.000|" + bank + "|" + std::to_string(reverb) + "|-1");
  std::vector<float> out;
  std::vector<float> l(512), r(512);
  for (int block = 0; block < 40; ++block) {
    if (block == 0) inst.SendMidi({{0, 0x90, 60, 110}, {0, 0x90, 64, 110}});
    if (block == 10) inst.SendMidi({{0, 0x80, 60, 0}, {0, 0x80, 64, 0}});
    inst.Process(l.data(), r.data(), 512);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

TEST_F(BankBinary, RestoredReverbProgramIsTheOneThatPlays) {
  // Construction selects program 1; a restored 5 (Stadium, reverb on) must
  // reach this instance's reverb, so the two renders differ.
  std::vector<float> stadium = RenderAfterRestore(BankA, 5);
  std::vector<float> subtle = RenderAfterRestore(BankA, 1);
  std::vector<float> again = RenderAfterRestore(BankA, 5);
  ASSERT_EQ(stadium.size(), subtle.size());
  EXPECT_EQ(stadium, again);  // rendering is deterministic
  double diff = 0;
  for (size_t i = 0; i < stadium.size(); ++i) {
    ASSERT_TRUE(std::isfinite(stadium[i]));
    diff += std::fabs(stadium[i] - subtle[i]);
  }
  EXPECT_GT(diff, 1.0);
}

}  // namespace
}  // namespace vstklm::testing
