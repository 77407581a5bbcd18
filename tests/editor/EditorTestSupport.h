// Shared pieces of the editor tests: a recording platform, module state
// started afresh, banks written to a temporary folder, instances of the
// plug-in object, and a view factory that shows nothing but counts as a
// window on screen.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/EditorView.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginModule.h"
#include "plugin/VstXSynth.h"
#include "synth/common/ModuleState.h"
#include "tests/support/RecordingPlatform.h"
#include "tests/editor/EditorTestBanks.h"
#include "tools/bankwriter/BankWriter.h"

namespace vstklm::testing {

namespace bw = vstklm::bankwriter;

inline vst2::intptr EditorTestHostCallback(vst2::AEffect*, vst2::int32 opcode, vst2::int32,
                                           vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

/// A view that draws nothing; while it lives the window counts as shown.
class ShownOnlyView : public TEditorView {
public:
  explicit ShownOnlyView(TEditorHandOver& h) : HandOver(h) { HandOver.WindowShown.store(true); }
  ~ShownOnlyView() override { HandOver.WindowShown.store(false); }
  TEditorHandOver& HandOver;
};

class ShownOnlyViewFactory : public TEditorViewFactory {
public:
  double ScreenPixelsPerInch() override { return PixelsPerInch; }
  std::unique_ptr<TEditorView> CreateView(TPluginEditorWindow&, TEditorHandOver& h, void* parent,
                                          double) override {
    ++Created;
    LastParent = parent;
    return std::make_unique<ShownOnlyView>(h);
  }
  double PixelsPerInch = 96.0;
  int Created = 0;
  void* LastParent = nullptr;
};

/// Module state started afresh with a recording platform, banks A and B
/// (A is the stored bank), and no view factory unless a test installs one.
class EditorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    Dir = fs::temp_directory_path() /
          ("vstklm-editor-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir / "lib");
    BankA = (Dir / "a.sf2").string();
    BankB = (Dir / "b.sf2").string();
    ASSERT_TRUE(bw::WriteBank(NamedPresetBank({{"Alpha Piano", 0, 0}, {"Alpha Kit", 128, 0}}), BankA));
    ASSERT_TRUE(bw::WriteBank(NamedPresetBank({{"Beta Piano", 0, 0}, {"Beta Kit", 128, 0}}), BankB));
    Fake.Module = (Dir / "lib" / "VSTKLM.so").string();
    Fake.Settings["Default SoundFont"] = BankA;
    SetPlatform(&Fake);
    SetEditorViewFactory(nullptr);
    ResetSettings();
    SynthUnitStart();
    ModuleInitialise();
  }
  void TearDown() override {
    SetEditorViewFactory(nullptr);
    SynthUnitEnd();
    SetPlatform(nullptr);
    ResetSettings();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  static void ResetSettings() {
    Module().ReverbOn = false;
    Module().ReverbMode = 1;
    Module().LoudnessOn = false;
    Module().Loudness = 0;
  }
  std::unique_ptr<AVstXSynth> Make() { return std::make_unique<AVstXSynth>(&EditorTestHostCallback); }
  std::string Setting(const std::string& name) {
    std::lock_guard<std::mutex> lock(Fake.Mutex);
    auto it = Fake.Settings.find(name);
    return it == Fake.Settings.end() ? std::string("<none>") : it->second;
  }
  static void Restore(AVstXSynth& synth, const std::string& text) {
    std::vector<unsigned char> c(1024, 0);
    for (size_t i = 0; i < text.size() && i < 512; ++i) c[2 * i] = static_cast<unsigned char>(text[i]);
    synth.SetChunk(c.data(), 1024, false);
  }

  RecordingPlatform Fake;
  std::filesystem::path Dir;
  std::string BankA, BankB;
};

}  // namespace vstklm::testing
