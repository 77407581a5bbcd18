// The state chunk and the MIDI program names through the loaded binary.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugin/PluginTestEnv.h"

namespace vstklm::testing {
namespace {

using host::PluginInstance;

std::string GetChunkText(PluginInstance& inst, vst2::intptr* size = nullptr) {
  void* data = nullptr;
  vst2::intptr n = inst.Dispatch(vst2::effGetChunk, 0, 0, &data);
  if (size) *size = n;
  if (!data || n <= 0) return "<none>";
  return ChunkText(data, static_cast<size_t>(n));
}

vst2::intptr SetChunkText(PluginInstance& inst, const std::string& text, size_t bytes = 1024,
                          int index = 0) {
  std::vector<unsigned char> c = MakeChunk(text, bytes);
  return inst.Dispatch(vst2::effSetChunk, index, static_cast<vst2::intptr>(bytes), c.data());
}

TEST(ChunkBinary, InitialChunkAndSettingsRoundTrip) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  vst2::intptr size = 0;
  EXPECT_EQ(GetChunkText(inst, &size), "VSTKV|1.000||-1|0");
  EXPECT_EQ(size, 1024);
  void* data = nullptr;
  inst.Dispatch(vst2::effGetChunk, 1, 0, &data);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 2 * 17; i < 1024; ++i) ASSERT_EQ(bytes[i], 0) << i;

  EXPECT_EQ(SetChunkText(inst, "VSTKV|1.000||3|-4"), 0);
  EXPECT_EQ(GetChunkText(inst), "VSTKV|1.000||3|-4");
  // Round trip: the chunk just produced restores the same settings.
  inst.Dispatch(vst2::effGetChunk, 0, 0, &data);
  std::vector<unsigned char> copy(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + 1024);
  EXPECT_EQ(inst.Dispatch(vst2::effSetChunk, 1, 1024, copy.data()), 0);
  EXPECT_EQ(GetChunkText(inst), "VSTKV|1.000||3|-4");
}

TEST(ChunkBinary, FieldRules) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  struct Case {
    const char* Restore;
    size_t Bytes;
    const char* After;
  };
  const Case cases[] = {
      {"VSTKV|1.000||2|5", 1024, "VSTKV|1.000||2|5"},
      {"VSTKV|1.000||65536|65536", 1024, "VSTKV|1.000||2|5"},  // low 16 bits are 0: unchanged
      {"VSTKV|1.000||-2|-3", 1024, "VSTKV|1.000||-2|-3"},
      {"VSTKV|1.000||abc||", 1024, "VSTKV|1.000||-2|-3"},      // not numbers: unchanged
      {"VSTKV|1.000||4|7", 1025, "VSTKV|1.000||-2|-3"},        // too long: refused
      {"XXXXX|9.999||4|7", 1024, "VSTKV|1.000||4|7"},          // foreign prefix restored
      {"VSTKV|1.000||5", 1024, "VSTKV|1.000||4|7"},            // 4 fields: bank only
      {"nothing here", 1024, "VSTKV|1.000||4|7"},
      {"", 1024, "VSTKV|1.000||4|7"},
      {"VSTKV|1.000||65535|-65535", 1024, "VSTKV|1.000||-1|1"},  // -1 and +1 as 16-bit values
      {"VSTKV|1.000||3|2", 9, "VSTKV|1.000||-1|1"},            // cut after "VSTK": fewer than 3 fields
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetChunkText(inst, c.Restore, c.Bytes), 0) << c.Restore;
    EXPECT_EQ(GetChunkText(inst), c.After) << c.Restore;
  }
  // Null data and negative sizes are refused.
  EXPECT_EQ(inst.Dispatch(vst2::effSetChunk, 0, 16, nullptr), 0);
  std::vector<unsigned char> c = MakeChunk("VSTKV|1.000||2|2");
  EXPECT_EQ(inst.Dispatch(vst2::effSetChunk, 0, -2, c.data()), 0);
  EXPECT_EQ(GetChunkText(inst), "VSTKV|1.000||-1|1");
  std::vector<std::string> log = env.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "setChunk >> 1025"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "<< setChunk"), log.end());
}

TEST(ChunkBinary, PathTooLongForTheChunkIsLeftOut) {
  PluginTestEnv env;
  std::filesystem::path deep = env.Root;
  std::string segment(60, 'd');
  for (int i = 0; i < 9; ++i) deep /= segment;
  std::filesystem::create_directories(deep);
  std::filesystem::path bank = deep / "bank.sf2";
  std::ofstream(bank) << "not a bank";
  ASSERT_GT(bank.string().size(), 512u);
  // The path reaches the module through the settings read at load.
  env.WriteSettings("Default SoundFont=" + bank.string() + "\n");
  PluginInstance inst2(env.Load());
  std::string text = GetChunkText(inst2);
  EXPECT_EQ(text, "VSTKV|1.000||-1|0");
}

TEST(ChunkBinary, ProgramNamesWithoutABank) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  struct Case {
    int Channel, Index;
    const char* Name;
    signed char Program;
  };
  const Case cases[] = {{0, 0, "-- B:P=0:0", 0},     {9, 0, "-- B:P=128:0", 0},
                        {3, 200, "-- B:P=0:200", -56}, {9, 127, "-- B:P=128:127", 127},
                        {0, -1, "-- B:P=0:-1", -1}};
  for (const Case& c : cases) {
    vst2::MidiProgramName rec;
    std::memset(&rec, 0x11, sizeof(rec));
    rec.thisProgramIndex = c.Index;
    EXPECT_EQ(inst.Dispatch(vst2::effGetMidiProgramName, c.Channel, 0, &rec), 1);
    EXPECT_STREQ(rec.name, c.Name);
    EXPECT_EQ(rec.midiProgram, c.Program);
    EXPECT_EQ(rec.parentCategoryIndex, -1);
    EXPECT_EQ(rec.flags, 0);
    EXPECT_EQ(rec.midiBankMsb, 0x11);  // left as the host passed it
    EXPECT_EQ(rec.midiBankLsb, 0x11);
  }
  EXPECT_EQ(inst.Dispatch(vst2::effGetMidiProgramName, 0, 0, nullptr), 0);
  vst2::MidiProgramName rec{};
  EXPECT_EQ(inst.Dispatch(vst2::effGetCurrentMidiProgram, 0, 0, &rec), 0);
  EXPECT_STREQ(rec.name, "-- B:P=0:0");
  EXPECT_EQ(inst.Dispatch(vst2::effGetCurrentMidiProgram, 16, 0, &rec), -1);
  EXPECT_EQ(inst.Dispatch(vst2::effGetCurrentMidiProgram, -1, 0, &rec), -1);
  EXPECT_EQ(inst.Dispatch(vst2::effGetCurrentMidiProgram, 0, 0, nullptr), -1);
  std::vector<std::string> log = env.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "getMidiProgramName: midiProgramName=nil!"), log.end());
}

}  // namespace
}  // namespace vstklm::testing
