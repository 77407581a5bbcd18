// The plug-in object driven directly, with a recording platform.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "plugin/PluginModule.h"
#include "plugin/VstXSynth.h"
#include "reverb/MVerb.h"
#include "synth/common/ModuleState.h"
#include "tests/support/RecordingPlatform.h"

namespace vstklm::testing {
namespace {

vst2::intptr HostCallback(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr, void* ptr,
                          float) {
  if (opcode == vst2::audioMasterVersion) return 2400;
  if (opcode == vst2::audioMasterGetProductString && ptr) {
    std::strcpy(static_cast<char*>(ptr), "Direct Host");
    return 1;
  }
  return 0;
}

class PluginObject : public ::testing::Test {
protected:
  void SetUp() override {
    Fake.Module = "/opt/vst/VSTKLM.so";
    SynthUnitStart();
    ModuleInitialise();
  }
  void TearDown() override { SynthUnitEnd(); }
  std::unique_ptr<AVstXSynth> Make() { return std::make_unique<AVstXSynth>(&HostCallback); }
  RecordingPlatform Fake;
  ScopedPlatform Installed{Fake};
};

TEST_F(PluginObject, SampleRateIsRoundedAndDerivedValuesFollow) {
  auto synth = Make();
  struct Case {
    float Rate;
    uint32_t PerSec, Half, ShutOff;
  };
  const Case cases[] = {
      {48000.0f, 48000, 20000, 2400}, {22050.0f, 22050, 11025, 1102}, {44100.0f, 44100, 20000, 2205},
      {44100.5f, 44100, 20000, 2205}, {44101.5f, 44102, 20000, 2205}, {40001.0f, 40001, 20000, 2000},
      {40002.0f, 40002, 20000, 2000}, {39999.0f, 39999, 19999, 2000},
  };
  for (const Case& c : cases) {
    synth->SetSampleRate(c.Rate);
    EXPECT_EQ(synth->Engine.Rate.samplesPerSec, c.PerSec) << c.Rate;
    EXPECT_EQ(synth->Engine.Rate.samplesPerSec_2, c.Half) << c.Rate;
    EXPECT_EQ(synth->Engine.Rate.noteShutOff, c.ShutOff) << c.Rate;
  }
  synth->SetSampleRate(0.0f);  // ignored
  EXPECT_EQ(synth->Engine.Rate.samplesPerSec, 39999u);
}

TEST_F(PluginObject, ConstructionLeavesTheDocumentedState) {
  auto synth = Make();
  EXPECT_EQ(synth->BlockSize, 4096u);
  EXPECT_FALSE(synth->Suspended);
  EXPECT_FALSE(synth->Engine.ResetSynth);
  EXPECT_EQ(synth->Engine.Rate.samplesPerSec, 44100u);
  EXPECT_EQ(synth->HostProduct(), "Direct Host");
  synth->SetBlockSize(512);
  EXPECT_EQ(synth->BlockSize, 512u);
  synth->Suspend();
  EXPECT_TRUE(synth->Suspended);
  EXPECT_EQ(synth->Engine.Slots.NumNoteEvents, 0);
  // A suspended instance leaves the host's outputs as they are.
  std::vector<float> left(64, 3.0f), right(64, 3.0f);
  float* outs[2] = {left.data(), right.data()};
  synth->ProcessReplacing(nullptr, outs, 64);
  EXPECT_EQ(left, std::vector<float>(64, 3.0f));
  synth->Resume();
  EXPECT_FALSE(synth->Suspended);
  synth->ProcessReplacing(nullptr, outs, 64);
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
}

TEST_F(PluginObject, MissingBankOpensTheDialogAndCancelLeavesNoPresets) {
  Fake.Settings["Default SoundFont"] = "/nonexistent/bank.sf2";
  SynthUnitStart();
  ModuleInitialise();
  EXPECT_EQ(Module().DefaultSoundFont, "/nonexistent/bank.sf2");  // not checked at load
  auto synth = Make();
  EXPECT_EQ(Fake.DialogCalls, 1);
  EXPECT_EQ(Module().DefaultSoundFont, "");
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(synth->Engine.Channels[ch].TrackInfo.Preset, nullptr);
  EXPECT_EQ(synth->Engine.Channels[9].TrackInfo.Bank, 128);
  EXPECT_EQ(synth->Engine.Channels[0].TrackInfo.Bank, 0);
}

TEST_F(PluginObject, VersionTextComesFromTheVersionResource) {
  auto block = [](const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
  };
  std::u16string entry = u"xxFileVersion";
  entry.push_back(0);
  entry.push_back(0);
  entry += u"2.3.4.5";
  entry.push_back(0);
  EXPECT_EQ(ScanVersionText(block(entry)), "2.345");
  EXPECT_EQ(ScanVersionText(block(u"ProductVersion 1.0.0.0")), "");
  EXPECT_EQ(ScanVersionText({}), "");
  Fake.Version = block(entry);
  ModuleInitialise();
  EXPECT_EQ(Module().VersionStr, "2.345");
  Fake.Version.clear();
  ModuleInitialise();
  EXPECT_EQ(Module().VersionStr, "1.000");
}

TEST_F(PluginObject, DataFolderFallsBackToDocuments) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "vstklm-datafolder-test";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "docs");
  Fake.AppData = (root / "missing").string();
  Fake.Documents = (root / "docs").string();
  ModuleInitialise();
  EXPECT_EQ(Module().LocalDataPath, (root / "docs" / "Klavirion").string() + Fake.PathSeparator());
  EXPECT_TRUE(std::filesystem::is_directory(root / "docs" / "Klavirion"));
  Fake.Documents = (root / "missing-too").string();
  ModuleInitialise();
  EXPECT_EQ(Module().LocalDataPath, "");
  std::filesystem::remove_all(root);
}

TEST_F(PluginObject, RestoredReverbProgramReachesThisInstancesReverb) {
  auto synth = Make();
  Module().ReverbOn = false;
  Module().ReverbMode = 1;
  std::vector<unsigned char> chunk(1024, 0);
  const std::string text = "VSTKV|1.000||5|-1";
  for (size_t i = 0; i < text.size(); ++i) chunk[2 * i] = static_cast<unsigned char>(text[i]);
  EXPECT_EQ(synth->SetChunk(chunk.data(), 1024, false), 0);
  EXPECT_TRUE(Module().ReverbOn.load());
  EXPECT_EQ(Module().ReverbMode.load(), 5);
  EXPECT_EQ(synth->MainVerb->PendingProgram(), 5);
  std::vector<float> l(64), r(64);
  float* outs[2] = {l.data(), r.data()};
  synth->ProcessReplacing(nullptr, outs, 64);
  EXPECT_EQ(synth->MainVerb->CurrentProgram(), 5);
  Module().ReverbOn = false;
  Module().ReverbMode = 1;
}

}  // namespace
}  // namespace vstklm::testing
