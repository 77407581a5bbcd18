// The bank at construction, the bank switch of the state chunk and the
// program names, on real banks, with the plug-in object driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "plugin/PluginModule.h"
#include "plugin/VstXSynth.h"
#include "soundfont/Sf2Riff.h"
#include "synth/common/ModuleState.h"
#include "tests/support/RecordingPlatform.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;
const char* const kSmallBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kLargeBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

vst2::intptr HostCallback(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr, void*,
                          float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

std::vector<unsigned char> Chunk(const std::string& text) {
  std::vector<unsigned char> c(1024, 0);
  for (size_t i = 0; i < text.size() && i < 512; ++i) c[2 * i] = static_cast<unsigned char>(text[i]);
  return c;
}

void Restore(AVstXSynth& synth, const std::string& text) {
  std::vector<unsigned char> c = Chunk(text);
  synth.SetChunk(c.data(), 1024, false);
}

class BankSwitch : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kSmallBank) || !fs::exists(kLargeBank)) GTEST_SKIP() << "real banks not installed";
    Dir = fs::temp_directory_path() / ("vstklm-bankswitch-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "lib");
    BankA = (Dir / "a.sf2").string();
    BankB = (Dir / "b.sf2").string();
    fs::copy_file(kSmallBank, BankA);
    fs::copy_file(kSmallBank, BankB);
    Fake.Module = (Dir / "lib" / "VSTKLM.so").string();
    SetPlatform(&Fake);
    SynthUnitStart();
  }
  void TearDown() override {
    SynthUnitEnd();  // releases every bank the test opened
    SetPlatform(nullptr);
    std::error_code ec;
    fs::remove_all(Dir, ec);
    Module().ReverbOn = false;
    Module().ReverbMode = 1;
    Module().LoudnessOn = false;
    Module().Loudness = 0;
  }
  std::unique_ptr<AVstXSynth> Make() { return std::make_unique<AVstXSynth>(&HostCallback); }

  RecordingPlatform Fake;
  fs::path Dir;
  std::string BankA, BankB;
};

TEST_F(BankSwitch, StoredSettingWinsOverTheBankBesideTheLibrary) {
  fs::copy_file(kSmallBank, Dir / "lib" / "DURAr.SF2");
  ModuleInitialise();
  EXPECT_EQ(Module().DefaultSoundFont, (Dir / "lib" / "DURAr.SF2").string());
  Fake.Settings["Default SoundFont"] = BankA;
  ModuleInitialise();
  EXPECT_EQ(Module().DefaultSoundFont, BankA);
  auto synth = Make();
  EXPECT_EQ(Fake.DialogCalls, 0);
  ASSERT_NE(Module().CurrentBank.load(), nullptr);
  EXPECT_EQ(Module().CurrentBank.load()->FileName, BankA);
  for (int ch = 0; ch < 16; ++ch) EXPECT_NE(synth->Engine.Channels[ch].TrackInfo.Preset, nullptr) << ch;
  EXPECT_EQ(synth->Engine.Channels[9].TrackInfo.Preset->Bank, 128);
}

TEST_F(BankSwitch, DialogAnswerBecomesTheStoredBank) {
  ModuleInitialise();
  Fake.DialogAnswer = BankA;
  auto synth = Make();
  EXPECT_EQ(Fake.DialogCalls, 1);
  EXPECT_EQ(Fake.Settings["Default SoundFont"], BankA);
  EXPECT_EQ(Module().CurrentBank.load()->FileName, BankA);
}

TEST_F(BankSwitch, SwitchBackReusesTheLoadedBankAndCaseOnlyDifferencesKeepIt) {
  Fake.Settings["Default SoundFont"] = BankA;
  ModuleInitialise();
  auto synth = Make();
  TSf2Riff* a = Module().CurrentBank.load();
  ASSERT_NE(a, nullptr);

  // Only the letter case differs: no exchange.
  std::string upper = BankA;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::ofstream(upper) << "a different file on a case-sensitive file system";
  Restore(*synth, "VSTKV|1.000|" + upper + "|3|-4");
  EXPECT_EQ(Module().CurrentBank.load(), a);
  EXPECT_EQ(Module().DefaultSoundFont, BankA);
  EXPECT_TRUE(Module().ReverbOn.load());
  EXPECT_EQ(Module().ReverbMode.load(), 3);
  EXPECT_FALSE(Module().LoudnessOn.load());
  EXPECT_EQ(Module().Loudness.load(), 4);

  Restore(*synth, "VSTKV|1.000|" + BankB + "|3|-4");
  TSf2Riff* b = Module().CurrentBank.load();
  ASSERT_NE(b, a);
  EXPECT_EQ(b->FileName, BankB);
  EXPECT_EQ(synth->Engine.Channels[0].TrackInfo.Preset->Riff, b);

  // A's file is spoiled: switching back must not read it again.
  std::ofstream(BankA, std::ios::trunc) << "spoiled";
  Fake.Boxes.clear();
  Restore(*synth, "VSTKV|1.000|" + BankA + "|3|-4");
  EXPECT_EQ(Module().CurrentBank.load(), a);
  EXPECT_TRUE(Fake.Boxes.empty());
  EXPECT_EQ(synth->Engine.Channels[0].TrackInfo.Preset->Riff, a);

  // A path that names no file changes nothing.
  Restore(*synth, "VSTKV|1.000|" + (Dir / "missing.sf2").string() + "|3|-4");
  EXPECT_EQ(Module().CurrentBank.load(), a);
}

TEST_F(BankSwitch, FolderAtTheBankPathKeepsEverythingAndRenderingGoesOn) {
  Fake.Settings["Default SoundFont"] = BankA;
  ModuleInitialise();
  auto synth = Make();
  TSf2Riff* a = Module().CurrentBank.load();
  fs::path locked = Dir / "locked.sf2";
  fs::create_directory(locked);  // exists, but cannot be opened as a file
  std::ofstream(locked / "x") << "x";
  // A folder is not a file: the chunk's bank is ignored.
  Restore(*synth, "VSTKV|1.000|" + locked.string() + "|2|2");
  EXPECT_EQ(Module().CurrentBank.load(), a);
  EXPECT_EQ(Module().ReverbMode.load(), 2);
  std::vector<float> l(128), r(128);
  float* outs[2] = {l.data(), r.data()};
  synth->ProcessReplacing(nullptr, outs, 128);  // no wait left behind
}

/// The open banks, by file name.
std::vector<std::string> OpenBankFiles() {
  std::lock_guard<std::mutex> lock(Module().BankPoolMutex);
  std::vector<std::string> files;
  for (const TSf2Riff* b : Module().AllBanks) files.push_back(b->FileName);
  std::sort(files.begin(), files.end());
  return files;
}

// Instances share one bank object per bank file; a replaced bank stays
// while an instance that lived while it was current is open, and goes with
// the last of them.
TEST_F(BankSwitch, InstancesShareOneBankPerFileAndReplacedBanksGoWithTheirLastUser) {
  Fake.Settings["Default SoundFont"] = BankA;
  ModuleInitialise();
  auto first = Make();
  auto second = Make();
  TSf2Riff* a = Module().CurrentBank.load();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(OpenBankFiles(), std::vector<std::string>{BankA});
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(second->Engine.Channels[ch].TrackInfo.Preset->Riff, a) << ch;

  Restore(*first, "VSTKV|1.000|" + BankB + "|3|-4");  // B current, A pooled
  auto third = Make();  // created after A was replaced: it takes B
  EXPECT_EQ(third->Engine.Channels[0].TrackInfo.Preset->Riff, Module().CurrentBank.load());
  EXPECT_EQ(OpenBankFiles(), (std::vector<std::string>{BankA, BankB}));
  first.reset();
  EXPECT_EQ(OpenBankFiles(), (std::vector<std::string>{BankA, BankB}));  // the second may still play A
  second.reset();
  EXPECT_EQ(OpenBankFiles(), std::vector<std::string>{BankB});

  // Banks restored one after another stay while the instance lives, and
  // all but the current one go when it closes.
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back((Dir / ("c" + std::to_string(i) + ".sf2")).string());
    fs::copy_file(kSmallBank, paths.back());
    Restore(*third, "VSTKV|1.000|" + paths.back() + "|3|-4");
  }
  EXPECT_EQ(OpenBankFiles().size(), 4u);
  third.reset();
  EXPECT_EQ(OpenBankFiles(), std::vector<std::string>{paths.back()});
  // A new instance reuses it.
  TSf2Riff* kept = Module().CurrentBank.load();
  auto fourth = Make();
  EXPECT_EQ(Module().CurrentBank.load(), kept);
  EXPECT_EQ(OpenBankFiles().size(), 1u);
}

TEST_F(BankSwitch, CurrentProgramFollowsAProgramChange) {
  Fake.Settings["Default SoundFont"] = BankA;
  ModuleInitialise();
  auto synth = Make();
  vst2::VstMidiEvent pc{};
  pc.type = vst2::kVstMidiType;
  pc.byteSize = sizeof(pc);
  pc.midiData[0] = static_cast<char>(0xC2);
  pc.midiData[1] = 5;
  struct {
    vst2::int32 numEvents;
    vst2::intptr reserved;
    vst2::VstEvent* events[2];
  } list{1, 0, {reinterpret_cast<vst2::VstEvent*>(&pc), nullptr}};
  synth->ProcessEvents(reinterpret_cast<vst2::VstEvents*>(&list));
  vst2::MidiProgramName rec{};
  EXPECT_EQ(synth->GetCurrentMidiProgram(2, &rec), 5);
  EXPECT_EQ(std::string(rec.name), Module().CurrentBank.load()->GetPresetName(0, 5));
  EXPECT_FALSE(std::string(rec.name).empty());
  // Channel 9 lists the drum bank, others bank 0.
  rec.thisProgramIndex = 0;
  int32_t drums = synth->GetMidiProgramName(9, &rec);
  EXPECT_EQ(drums, Module().CurrentBank.load()->NumBankPresets(128));
  EXPECT_EQ(std::string(rec.name), Module().CurrentBank.load()->GetPresetName(128, 0));
}

// One thread renders with notes and program changes while another restores
// chunks that switch between three banks and asks for program names.
TEST_F(BankSwitch, ThreadedHostSwitchingBanksWhileRendering) {
  Fake.Settings["Default SoundFont"] = BankA;
  ModuleInitialise();
  auto synth = Make();
  synth->SetSampleRate(44100.0f);
  const std::string banks[3] = {BankA, BankB, kLargeBank};
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<int> blocks{0};

  std::thread render([&] {
    std::mt19937 rng(7);
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    std::vector<vst2::VstMidiEvent> ev(8);
    struct {
      vst2::int32 numEvents;
      vst2::intptr reserved;
      vst2::VstEvent* events[8];
    } list{};
    while (!stop.load()) {
      list.numEvents = 0;
      for (int i = 0; i < 4; ++i) {
        vst2::VstMidiEvent& e = ev[i];
        e = {};
        e.type = vst2::kVstMidiType;
        e.byteSize = sizeof(e);
        e.deltaFrames = static_cast<int>(rng() % 256);
        int ch = static_cast<int>(rng() % 16);
        int kind = static_cast<int>(rng() % 8);
        e.midiData[0] = static_cast<char>((kind == 0 ? 0xC0 : kind < 5 ? 0x90 : 0x80) | ch);
        e.midiData[1] = static_cast<char>(kind == 0 ? rng() % 20 : 36 + rng() % 48);
        e.midiData[2] = static_cast<char>(kind == 0 ? 0 : 1 + rng() % 126);
        list.events[list.numEvents++] = reinterpret_cast<vst2::VstEvent*>(&e);
      }
      synth->ProcessEvents(reinterpret_cast<vst2::VstEvents*>(&list));
      synth->ProcessReplacing(nullptr, outs, 256);
      for (int i = 0; i < 256; ++i)
        if (!std::isfinite(l[i]) || !std::isfinite(r[i])) finite = false;
      ++blocks;
    }
  });

  std::mt19937 rng(11);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int switches = 0;
  std::string last;
  while (std::chrono::steady_clock::now() < until || switches < 6) {
    last = banks[switches % 3];
    Restore(*synth, "VSTKV|1.000|" + last + "|" + std::to_string(1 + rng() % 5) + "|-1");
    for (int ch = 0; ch < 16; ++ch) {
      vst2::MidiProgramName rec{};
      rec.thisProgramIndex = static_cast<int32_t>(rng() % 128);
      synth->GetMidiProgramName(ch, &rec);
      synth->GetCurrentMidiProgram(ch, &rec);
    }
    ++switches;
  }
  // Let a few more blocks run after the last switch, then stop.
  int seen = blocks.load();
  while (blocks.load() < seen + 4) std::this_thread::yield();
  stop = true;
  render.join();

  EXPECT_TRUE(finite.load());
  TSf2Riff* current = Module().CurrentBank.load();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->FileName, Fake.ExpandFullPath(last));
  for (int ch = 0; ch < 16; ++ch) {
    const RPresetData* p = synth->Engine.Channels[ch].TrackInfo.Preset;
    ASSERT_NE(p, nullptr) << ch;
    EXPECT_EQ(p->Riff, current) << ch;
  }
}

}  // namespace
}  // namespace vstklm::testing
