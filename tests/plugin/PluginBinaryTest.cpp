// The plug-in as a host sees it: loaded through its exported entry from a
// copy of the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tests/plugin/PluginTestEnv.h"

namespace vstklm::testing {
namespace {

using host::PluginInstance;

TEST(PluginBinary, EffectRecordHoldsTheInstrumentsSettings) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  vst2::AEffect* fx = inst.Effect();
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->magic, vst2::FourCC('V', 's', 't', 'P'));
  EXPECT_EQ(fx->flags, 0x131);
  EXPECT_EQ(fx->uniqueID, vst2::FourCC('K', 'X', 'V', 'R'));
  EXPECT_EQ(fx->numInputs, 0);
  EXPECT_EQ(fx->numOutputs, 2);
  EXPECT_EQ(fx->numPrograms, 1);
  EXPECT_EQ(fx->numParams, 0);
  EXPECT_EQ(fx->version, 1);
  EXPECT_EQ(fx->ioRatio, 1.0f);
  EXPECT_EQ(fx->initialDelay, 0);
  EXPECT_NE(fx->processReplacing, nullptr);
  EXPECT_NE(fx->process, nullptr);
  EXPECT_EQ(fx->processDoubleReplacing, nullptr);
  EXPECT_NE(env.Load().FindEntry("main"), nullptr);
  EXPECT_NE(env.Load().FindEntry("VSTPluginMain"), nullptr);
}

TEST(PluginBinary, AnswersTheHostsRequests) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  ASSERT_NE(inst.Effect(), nullptr);
  char text[256];
  auto textOf = [&](vst2::int32 opcode, vst2::intptr expect) {
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(inst.Dispatch(opcode, 0, 0, text), expect) << opcode;
    return std::string(text);
  };
  EXPECT_EQ(textOf(vst2::effGetEffectName, 1), "VSTKLM");
  EXPECT_EQ(textOf(vst2::effGetProductString, 1), "VSTKLM");
  EXPECT_EQ(textOf(vst2::effGetVendorString, 1), "Klavirion");
  EXPECT_EQ(textOf(vst2::effGetProgramName, 0), "-- Not set --");
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(inst.Dispatch(vst2::effGetProgramNameIndexed, 7, 3, text), 1);
  EXPECT_STREQ(text, "-- Not set --");

  struct Case {
    vst2::int32 Opcode;
    vst2::intptr Answer;
  };
  const Case cases[] = {
      {vst2::effGetVendorVersion, 1}, {vst2::effGetVstVersion, 2300},
      {vst2::effGetPlugCategory, 2},  {vst2::effGetNumMidiInputChannels, 16},
      {vst2::effGetNumMidiOutputChannels, 16}, {vst2::effIdentify, vst2::FourCC('N', 'v', 'E', 'f')},
      {vst2::effGetNumProgramCategories, 1},   {vst2::effConnectInput, 1},
      {vst2::effConnectOutput, 1},   {vst2::effKeysRequired, 1},
      {vst2::effGetTailSize, 0},     {vst2::effGetVu, 0},
      {vst2::effGetProgram, 0},      {vst2::effOpen, 0},
      {vst2::effEditIdle, 0},        {vst2::effEditKeyDown, 0},
      {vst2::effSetEditKnobMode, 0}, {vst2::effHasMidiProgramsChanged, 0},
      {vst2::effGetSpeakerArrangement, 0}, {200, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(inst.Dispatch(c.Opcode), c.Answer) << c.Opcode;

  // Programs: only program 0 exists.
  inst.Dispatch(vst2::effSetProgram, 0, 1);
  EXPECT_EQ(inst.Dispatch(vst2::effGetProgram), 0);
  inst.Dispatch(vst2::effSetProgram, 0, 0);
  EXPECT_EQ(inst.Dispatch(vst2::effGetProgram), 0);
}

TEST(PluginBinary, CanDoIsCaseSensitive) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  struct Case {
    const char* Text;
    vst2::intptr Answer;
  };
  const Case cases[] = {{"midiProgramNames", 1},     {"receiveVstEvents", 1},
                        {"receiveVstMidiEvent", 1},  {"LiveWithoutToolbar", 1},
                        {"ReceiveVstMidiEvent", -1}, {"sendVstEvents", -1},
                        {"", -1},                    {"receiveVstMidiEvents", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(inst.Dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(c.Text)), c.Answer) << c.Text;
}

TEST(PluginBinary, OutputPropertiesNameThePairs) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  struct Case {
    int Index;
    bool Filled;
    const char* Label;
  };
  const Case cases[] = {{0, true, "1: Main"}, {1, true, "1: Main"}, {2, true, "2: "},
                        {31, true, "16: "},   {32, false, ""},      {1000, false, ""}};
  for (const Case& c : cases) {
    vst2::VstPinProperties p;
    std::memset(&p, 0x55, sizeof(p));
    EXPECT_EQ(inst.Dispatch(vst2::effGetOutputProperties, c.Index, 0, &p), c.Filled ? 1 : 0);
    if (c.Filled) {
      EXPECT_STREQ(p.label, c.Label) << c.Index;
      EXPECT_EQ(p.flags, 3);
      EXPECT_EQ(p.arrangementType, 0x55555555);  // left as the host passed it
    } else {
      EXPECT_EQ(static_cast<unsigned char>(p.label[0]), 0x55);
    }
  }
}

TEST(PluginBinary, BeginLoadChecksTheIdentifier) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  vst2::VstPatchChunkInfo info{};
  info.pluginUniqueID = vst2::FourCC('K', 'X', 'V', 'R');
  EXPECT_EQ(inst.Dispatch(vst2::effBeginLoadBank, 0, 0, &info), 1);
  EXPECT_EQ(inst.Dispatch(vst2::effBeginLoadProgram, 0, 0, &info), 1);
  info.pluginUniqueID = vst2::FourCC('N', 'o', 'E', 'f');
  EXPECT_EQ(inst.Dispatch(vst2::effBeginLoadBank, 0, 0, &info), -1);
  EXPECT_EQ(inst.Dispatch(vst2::effBeginLoadProgram, 0, 0, &info), -1);
}

TEST(PluginBinary, EditorRequests) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  vst2::ERect* rect = nullptr;
  EXPECT_EQ(inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->bottom - rect->top, 435);
  EXPECT_EQ(rect->right - rect->left, 320);
  EXPECT_EQ(inst.Dispatch(vst2::effEditOpen, 0, 0, nullptr), 1);
  EXPECT_EQ(inst.Dispatch(vst2::effEditClose), 0);
  EXPECT_EQ(inst.Dispatch(vst2::effEditClose), 0);  // unmatched close is harmless
}

TEST(PluginBinary, HostWithoutVersionGetsNoInstance) {
  PluginTestEnv env;
  host::HostIdentity noHost;
  noHost.Version = 0;
  PluginInstance inst(env.Load(), noHost);
  EXPECT_EQ(inst.Effect(), nullptr);
  EXPECT_EQ(inst.CallbackLog(), std::vector<vst2::int32>{vst2::audioMasterVersion});
}

TEST(PluginBinary, LongLibraryNameIsCutTo21Characters) {
  const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  ASSERT_EQ(name30.size(), 30u);
  PluginTestEnv env(name30 + kPluginSuffix);
  PluginInstance inst(env.Load());
  char text[64] = {};
  inst.Dispatch(vst2::effGetEffectName, 0, 0, text);
  EXPECT_EQ(std::string(text), name30.substr(0, 21));
  inst.Dispatch(vst2::effGetProductString, 0, 0, text);
  EXPECT_EQ(std::string(text), name30.substr(0, 21));
}

TEST(PluginBinary, LoadAndCreateWriteTheirLogLinesInOrder) {
  PluginTestEnv env;
  {
    host::HostIdentity id;
    id.ProductString = "Unit Host";
    PluginInstance inst(env.Load(), id);
    ASSERT_NE(inst.Effect(), nullptr);
  }
  std::vector<std::string> log = env.LogLines();
  const std::string dataDir = env.DataFolder();
  const std::vector<std::string> expected = {
      std::string("GetModuleName=VSTKLM") + kPluginSuffix,
      "LocalDataPath 1 = " + dataDir,
      "KlavirionPath = " + dataDir,
      "Init0 OK",
      "= AVstXSynth.Create =",
      "host=Unit Host",
      "Created VSTKLM instance 1 host=Unit Host",
      "APluginEditor.close",
      "======= Destroy done =======",
  };
  // Other lines (the bank dialog, output properties) may sit between them.
  size_t at = 0;
  for (const std::string& line : log)
    if (at < expected.size() && line == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing or out of order: " << expected[std::min(at, expected.size() - 1)];
  EXPECT_TRUE(std::filesystem::is_directory(dataDir));
}

TEST(PluginBinary, InstancesAreNumberedByTheLiveCount) {
  PluginTestEnv env;
  auto a = std::make_unique<PluginInstance>(env.Load());
  auto b = std::make_unique<PluginInstance>(env.Load());
  a.reset();
  auto c = std::make_unique<PluginInstance>(env.Load());
  std::vector<std::string> created;
  for (const std::string& line : env.LogLines())
    if (line.rfind("Created ", 0) == 0) created.push_back(line.substr(0, line.find(" host=")));
  EXPECT_EQ(created, (std::vector<std::string>{"Created VSTKLM instance 1", "Created VSTKLM instance 2",
                                               "Created VSTKLM instance 2"}));
}

TEST(PluginBinary, SuspendedInstanceLeavesTheBuffersAlone) {
  PluginTestEnv env;
  PluginInstance inst(env.Load());
  inst.Start();
  std::vector<float> l(256, 0.5f), r(256, -0.5f), extra(256, 0.25f);
  float* outs[3] = {l.data(), r.data(), extra.data()};
  inst.Dispatch(vst2::effMainsChanged, 0, 0);
  inst.Effect()->processReplacing(inst.Effect(), nullptr, outs, 256);
  inst.Effect()->process(inst.Effect(), nullptr, outs, 256);
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.5f; }));
  EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return v == -0.5f; }));
  inst.Dispatch(vst2::effMainsChanged, 0, 1);
  inst.Effect()->processReplacing(inst.Effect(), nullptr, outs, 256);
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(extra.begin(), extra.end(), [](float v) { return v == 0.25f; }));
  // Accumulating without sound leaves the outputs as they are.
  std::fill(l.begin(), l.end(), 0.5f);
  inst.Effect()->process(inst.Effect(), nullptr, outs, 256);
  EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 0.5f; }));
  // Blocks of 0 frames and no output array are harmless.
  inst.Effect()->processReplacing(inst.Effect(), nullptr, outs, 0);
  inst.Effect()->processReplacing(inst.Effect(), nullptr, nullptr, 64);
}

}  // namespace
}  // namespace vstklm::testing
