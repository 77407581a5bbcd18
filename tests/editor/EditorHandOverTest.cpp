// The editor window's hand-over under load: the processing thread reports
// activity and preset changes, a host thread restores chunks that switch
// banks and settings, and the window's thread takes it all and works its
// controls, at the same time. Run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/editor/EditorTestSupport.h"

namespace vstklm::testing {
namespace {

class EditorHandOverStress : public EditorFixture {};

TEST_F(EditorHandOverStress, ReportsChunksAndClicksAtOnceEndConsistent) {
  ShownOnlyViewFactory factory;
  SetEditorViewFactory(&factory);
  auto synth = Make();
  APluginEditor* ed = synth->PluginEditor();
  ed->Open(&factory);
  TPluginEditorWindow& w = *ed->EditorWin;
  std::atomic<bool> stop{false};

  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    vst2::VstMidiEvent ev[2] = {};
    for (auto& e : ev) {
      e.type = vst2::kVstMidiType;
      e.byteSize = sizeof(vst2::VstMidiEvent);
    }
    struct {
      int32_t numEvents;
      vst2::intptr reserved;
      vst2::VstEvent* events[2];
    } list{2, 0, {reinterpret_cast<vst2::VstEvent*>(&ev[0]), reinterpret_cast<vst2::VstEvent*>(&ev[1])}};
    for (int i = 0; !stop.load(); ++i) {
      int ch = i % 16;
      ev[0].midiData[0] = static_cast<char>(0xC0 | ch);  // program change: Show_Preset
      ev[0].midiData[1] = static_cast<char>(i % 2);
      ev[1].midiData[0] = static_cast<char>((i % 3 ? 0x90 : 0x80) | ch);
      ev[1].midiData[1] = static_cast<char>(40 + i % 40);
      ev[1].midiData[2] = 90;
      synth->ProcessEvents(reinterpret_cast<vst2::VstEvents*>(&list));
      synth->ProcessReplacing(nullptr, outs, 256);
    }
  });
  std::thread host([&] {
    for (int i = 0; !stop.load(); ++i) {
      Restore(*synth, "VSTKV|1.000|" + (i % 2 ? BankB : BankA) + "|" + std::to_string(i % 5 + 1) + "|" +
                          std::to_string(-(i % 8 + 1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    w.ActivityTimerTimer();
    w.DeliverPending();
    if (i % 7 == 0) w.SetReverbChecked(!w.Controls().ReverbChecked);
    if (i % 5 == 0) w.SetLoudnessValue(i % 8 + 1);
    if (i % 11 == 0) w.ClickReset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  audio.join();
  host.join();

  // Quiet again: what the window shows follows the instance.
  w.DeliverPending();
  for (int ch = 0; ch < 16; ++ch) w.Show_Preset(ch);
  std::string name;
  ASSERT_TRUE(synth->ChannelPresetName(0, name));
  EXPECT_EQ(w.Controls().Rows[0].Preset, name);
  EXPECT_EQ(w.Controls().stDefaultSoundFont, Module().DefaultSoundFont);
  EXPECT_EQ(w.Controls().nbLoudness, Module().Loudness.load());
  ed->Close();
  synth.reset();
}

}  // namespace
}  // namespace vstklm::testing
