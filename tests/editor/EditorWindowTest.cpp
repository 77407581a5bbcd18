// The editor window's model driven directly: its layout, the stored
// settings it applies, its handlers, the bank change, the channel grid and
// the hand-over from other threads, on the plug-in object itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/EditorLayout.h"
#include "editor/PathEllipsis.h"
#include "editor/PluginEditorWindow.h"
#include "reverb/MVerb.h"
#include "soundfont/Sf2Riff.h"
#include "tests/editor/EditorTestSupport.h"

namespace vstklm::testing {
namespace {

/// A plug-in that records what the window asks of it.
class RecordingPlugin : public TEditorPlugin {
public:
  void SwitchBank(const std::string& path) override { Switched.push_back(path); }
  void SelectNewReverbProgram(int mode) override { Programs.push_back(mode); }
  void RequestReset() override { ++Resets; }
  bool ChannelPresetName(int track, std::string& name) override {
    if (!HasBank) return false;
    name = Names[track];
    return true;
  }
  bool ChannelHasPreset(int track) override { return HasBank && !Names[track].empty(); }
  std::vector<std::string> Switched;
  std::vector<int> Programs;
  int Resets = 0;
  bool HasBank = true;
  std::string Names[16];
};

TEST(EditorLayout, SizeAndGridFollowTheScreenDensity) {
  struct Case {
    double Dpi;
    int Width, Height, Col0, Col1, Col2;
  };
  // 435 * 1.5 = 652.5 and 65 * 1.5 = 97.5 lie halfway: halves go to even.
  const Case cases[] = {{96, 320, 435, 30, 65, 210},
                        {144, 480, 652, 45, 98, 315},
                        {120, 400, 544, 38, 81, 262},
                        {192, 640, 870, 60, 130, 420},
                        {0, 320, 435, 30, 65, 210}};
  for (const Case& c : cases) {
    TEditorLayout l = EditorLayoutFor(c.Dpi);
    EXPECT_EQ(l.Width, c.Width) << c.Dpi;
    EXPECT_EQ(l.Height, c.Height) << c.Dpi;
    EXPECT_EQ(EditorWidthFor(c.Dpi), c.Width);
    EXPECT_EQ(EditorHeightFor(c.Dpi), c.Height);
    EXPECT_EQ(l.ColumnW[0], c.Col0) << c.Dpi;
    EXPECT_EQ(l.ColumnW[1], c.Col1) << c.Dpi;
    EXPECT_EQ(l.ColumnW[2], c.Col2) << c.Dpi;
    EXPECT_EQ(l.HeaderHeight, static_cast<int>(std::nearbyint(l.RowHeight * 1.2))) << c.Dpi;
    // Every control lies inside the window, and the grid below the pages.
    const TRect all[] = {l.tabSoundFont, l.tabEffects, l.btnReset, l.paVersion, l.PageArea,
                         l.stDefaultSoundFont, l.btnDefaultSoundfont, l.RzGBReverb, l.RzGBLoudness,
                         l.nbLoudness, l.SpinUp, l.SpinDown, l.TracksInfoGrid, l.Cell(16, 2)};
    for (const TRect& r : all) {
      EXPECT_GE(r.X, 0);
      EXPECT_GE(r.Y, 0);
      EXPECT_LE(r.Right(), l.Width) << c.Dpi;
      EXPECT_LE(r.Bottom(), l.Height) << c.Dpi;
    }
    EXPECT_GE(l.TracksInfoGrid.Y, l.PageArea.Bottom());
    EXPECT_GT(l.RowHeight, 0);
    // The most bars a "Playing" cell shows (25) fit inside it.
    const TRect playing = l.Cell(16, 1);
    const TRect last = TEditorLayout::ActivityBar(playing, 24, 4.0 * l.Scale);
    EXPECT_LT(TEditorLayout::ActivityBar(playing, 23, 4.0 * l.Scale).Right(), last.X) << c.Dpi;
    EXPECT_LE(last.Right(), playing.Right()) << c.Dpi;
    EXPECT_GT(last.Y, playing.Y) << c.Dpi;
    EXPECT_LT(last.Bottom(), playing.Bottom()) << c.Dpi;
  }
}

TEST(EditorLayout, AdaptorReportsTheRectangleOfTheScreensDensity) {
  RecordingPlatform fake;
  ScopedPlatform installed(fake);
  ShownOnlyViewFactory factory;
  SetEditorViewFactory(&factory);
  for (auto [dpi, w, h] : {std::tuple{96.0, 320, 435}, {144.0, 480, 652}}) {
    factory.PixelsPerInch = dpi;
    APluginEditor editor(nullptr);
    vst2::ERect* r = nullptr;
    ASSERT_TRUE(editor.GetRect(&r));
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->right, w);
    EXPECT_EQ(r->bottom, h);
  }
  SetEditorViewFactory(nullptr);
}

TEST(PathEllipsis, LongPathsLoseTheirMiddleAndKeepTheFileName) {
  auto width = [](std::string_view s) { return static_cast<float>(s.size()); };  // one per byte
  EXPECT_EQ(ShortenPathInMiddle("/a/b.sf2", 20, width), "/a/b.sf2");
  EXPECT_EQ(ShortenPathInMiddle("/home/user/sounds/banks/piano.sf2", 20, width), "/home/u.../piano.sf2");
  EXPECT_EQ(ShortenPathInMiddle("/home/user/sounds/a-very-long-bank-name.sf2", 20, width),
            "...ong-bank-name.sf2");
  EXPECT_EQ(ShortenPathInMiddle("C:\\Sounds\\Deep\\Folder\\x.sf2", 16, width), "C:\\Soun...\\x.sf2");
  // UTF-8: never cut inside a character (two bytes each here).
  std::string s = ShortenPathInMiddle("/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/x.sf2", 12, width);
  EXPECT_EQ(s, "/\xC3\xA9.../x.sf2");
  EXPECT_EQ(ShortenPathInMiddle("", 0, width), "");
}

class EditorWindow : public EditorFixture {
protected:
  TEditorHandOver HandOver;
  RecordingPlugin Plugin;
  std::unique_ptr<TPluginEditorWindow> Create() {
    auto w = std::make_unique<TPluginEditorWindow>(HandOver);
    w->SetEffect(&Plugin);
    w->FormCreate();
    return w;
  }
};

TEST_F(EditorWindow, CreationShowsVersionPathAndEmptyGrid) {
  auto w = Create();
  const TEditorControls& c = w->Controls();
  EXPECT_EQ(c.ActivePage, TEditorControls::SoundFontPage);
  EXPECT_EQ(c.paVersion, "V. " + Module().VersionStr);
  EXPECT_EQ(c.stDefaultSoundFont, BankA);
  EXPECT_FALSE(c.ReverbChecked);
  EXPECT_EQ(c.ReverbButton, 1);
  EXPECT_FALSE(c.LoudnessChecked);
  EXPECT_EQ(c.nbLoudness, 1);
  EXPECT_EQ(c.Rows[0].Channel, "01");
  EXPECT_EQ(c.Rows[15].Channel, "16");
  EXPECT_EQ(c.Rows[3].Preset, "N/A");
  EXPECT_FALSE(w->CanShowActivity());
  // Nothing stored: the globals keep their initial values, nothing is written.
  EXPECT_EQ(Module().Loudness.load(), 0);
  EXPECT_EQ(Module().ReverbMode.load(), 1);
  EXPECT_EQ(Setting("Loudness"), "<none>");
  EXPECT_EQ(Setting("Reverb mode"), "<none>");
  EXPECT_TRUE(Plugin.Programs.empty());
  auto log = Fake.LogLines();
  EXPECT_NE(std::find(log.begin(), log.end(), "TPluginEditorWindow created"), log.end());
}

TEST_F(EditorWindow, StoredSettingsAreAppliedThroughTheControls) {
  struct Case {
    const char* Loudness;
    const char* Reverb;
    bool LoudOn;
    int Level, Box;
    const char* LoudStored;
    bool RevOn;
    int Mode, Button, Program;
    const char* RevStored;
  };
  const Case cases[] = {
      // Within range: what was read is stored back.
      {"-3", "-3", false, 3, 3, "-3", false, 3, 3, 3, "-3"},
      {"5", "4", true, 5, 5, "5", true, 4, 4, 4, "4"},
      {"1", "1", true, 1, 1, "1", true, 1, 1, 1, "1"},
      // Out of range: the control limits the value and that is stored.
      {"12", "9", true, 8, 8, "8", true, 5, 5, 5, "5"},
      {"-40", "-7", false, 8, 8, "-8", false, 5, 5, 5, "-5"},
      // Unreadable counts as not stored.
      {"loud", "0", false, 0, 1, "loud", false, 1, 1, 0, "0"},
  };
  for (const Case& c : cases) {
    ResetSettings();
    Plugin.Programs.clear();
    Fake.Settings["Loudness"] = c.Loudness;
    Fake.Settings["Reverb mode"] = c.Reverb;
    auto w = Create();
    SCOPED_TRACE(std::string(c.Loudness) + " / " + c.Reverb);
    EXPECT_EQ(Module().LoudnessOn.load(), c.LoudOn);
    EXPECT_EQ(Module().Loudness.load(), c.Level);
    EXPECT_EQ(w->Controls().LoudnessChecked, c.LoudOn);
    EXPECT_EQ(w->Controls().nbLoudness, c.Box);
    EXPECT_EQ(Setting("Loudness"), c.LoudStored);
    EXPECT_EQ(Module().ReverbOn.load(), c.RevOn);
    EXPECT_EQ(Module().ReverbMode.load(), c.Mode);
    EXPECT_EQ(w->Controls().ReverbChecked, c.RevOn);
    EXPECT_EQ(w->Controls().ReverbButton, c.Button);
    if (c.Program) EXPECT_EQ(Plugin.Programs, std::vector<int>{c.Program});
    else EXPECT_TRUE(Plugin.Programs.empty());
    EXPECT_EQ(Setting("Reverb mode"), c.RevStored);
  }
}

TEST_F(EditorWindow, HandlersStoreSignedSettingsAndReachThePlugin) {
  auto w = Create();
  // A Stadium choice while the reverb is off is kept, negative.
  w->SelectReverbButton(5);
  EXPECT_EQ(Setting("Reverb mode"), "-5");
  EXPECT_EQ(Plugin.Programs, std::vector<int>{5});
  EXPECT_FALSE(Module().ReverbOn.load());
  w->SetReverbChecked(true);
  EXPECT_EQ(Setting("Reverb mode"), "5");
  EXPECT_TRUE(Module().ReverbOn.load());
  // Selecting the selected button again is no change.
  w->SelectReverbButton(5);
  EXPECT_EQ(Plugin.Programs.size(), 1u);
  w->SelectReverbButton(3);
  EXPECT_EQ(Setting("Reverb mode"), "3");
  EXPECT_EQ(Module().ReverbMode.load(), 3);

  // Loudness: switching on takes the level the box shows.
  w->SetLoudnessChecked(true);
  EXPECT_EQ(Setting("Loudness"), "1");
  EXPECT_EQ(Module().Loudness.load(), 1);
  w->SetLoudnessValue(6);
  EXPECT_EQ(Setting("Loudness"), "6");
  w->SetLoudnessValue(99);  // the box's range ends at 8
  EXPECT_EQ(w->Controls().nbLoudness, 8);
  EXPECT_EQ(Module().Loudness.load(), 8);
  w->SetLoudnessChecked(false);
  EXPECT_EQ(Setting("Loudness"), "-8");
  EXPECT_FALSE(Module().LoudnessOn.load());
  w->SetLoudnessValue(0);
  EXPECT_EQ(w->Controls().nbLoudness, 1);
  EXPECT_EQ(Setting("Loudness"), "-1");

  EXPECT_EQ(Plugin.Resets, 0);
  w->ClickReset();
  EXPECT_EQ(Plugin.Resets, 1);
  w->ActivityTimerTimer();
  EXPECT_TRUE(w->CanShowActivity());
  uint64_t before = w->Revision();
  w->SelectPage(TEditorControls::EffectsPage);
  EXPECT_EQ(w->Controls().ActivePage, TEditorControls::EffectsPage);
  EXPECT_GT(w->Revision(), before);
  w->SelectPage(7);
  EXPECT_EQ(w->Controls().ActivePage, TEditorControls::EffectsPage);
}

TEST_F(EditorWindow, ActivityCellsShowBarsOnlyWhenTheCountChanges) {
  auto w = Create();
  struct Step {
    int Count;
    const char* Shown;
    bool Redraw;
  };
  const Step steps[] = {{3, "|||", true}, {3, "|||", false}, {0, "", true}, {2, "||", true},
                        {40, "|||||||||||||||||||||||||", true}, {-4, "", true}, {0, "", false}};
  for (const Step& s : steps) {
    uint64_t before = w->Revision();
    // As the block hands it over.
    HandOver.PostTrackActivity(5, s.Count);
    w->DeliverPending();
    EXPECT_EQ(w->Controls().Rows[5].Playing, s.Shown) << s.Count;
    EXPECT_EQ(w->Revision() != before, s.Redraw) << s.Count;
  }
  EXPECT_EQ(w->Controls().Rows[4].Playing, "");
  // Nothing posted: nothing delivered.
  EXPECT_FALSE(w->DeliverPending());
}

TEST_F(EditorWindow, PresetNamesComeFromTheCurrentBankOnly) {
  Plugin.Names[2] = "Grand";
  auto w = Create();
  EXPECT_EQ(w->Controls().Rows[2].Preset, "Grand");  // shown at creation
  EXPECT_EQ(w->Controls().Rows[1].Preset, "N/A");    // no preset there
  Plugin.Names[2] = "Organ";
  HandOver.PostPreset(2);
  HandOver.PostPreset(99);  // ignored
  EXPECT_TRUE(w->DeliverPending());
  EXPECT_EQ(w->Controls().Rows[2].Preset, "Organ");
  Plugin.Names[2] = "";  // a program the bank lacks shows empty
  w->Show_Preset(2);
  EXPECT_EQ(w->Controls().Rows[2].Preset, "");
  Plugin.HasBank = false;  // without a bank nothing changes
  Plugin.Names[2] = "Ghost";
  uint64_t before = w->Revision();
  w->Show_Preset(2);
  EXPECT_EQ(w->Controls().Rows[2].Preset, "");
  EXPECT_EQ(w->Revision(), before);
}

// ---- On the plug-in object ----------------------------------------------

class EditorOnPlugin : public EditorFixture {
protected:
  /// An instance with its editor open (no view): the instance, its
  /// adaptor and the window.
  struct Opened {
    std::unique_ptr<AVstXSynth> Synth;
    APluginEditor* Editor;
    TPluginEditorWindow* Window;
  };
  Opened OpenOnPlugin() {
    Opened o{Make(), nullptr, nullptr};
    o.Editor = o.Synth->PluginEditor();
    o.Editor->Open(nullptr);
    o.Window = o.Editor->EditorWin.get();
    return o;
  }
};

TEST_F(EditorOnPlugin, BankChangeSwitchesStoresAndReusesPooledBanks) {
  auto [synth, ed, win] = OpenOnPlugin();
  TPluginEditorWindow& w = *win;
  TSf2Riff* bankA = Module().CurrentBank.load();
  ASSERT_NE(bankA, nullptr);
  EXPECT_EQ(w.Controls().Rows[0].Preset, "Alpha Piano");
  EXPECT_EQ(w.Controls().Rows[9].Preset, "Alpha Kit");

  // The bank already in use: nothing happens, nothing is stored.
  Fake.Settings.erase("Default SoundFont");
  Fake.DialogAnswer = BankA;
  w.ClickChange();
  EXPECT_EQ(Module().CurrentBank.load(), bankA);
  EXPECT_EQ(Setting("Default SoundFont"), "<none>");

  // Cancelled: nothing happens.
  Fake.DialogAnswer.reset();
  w.ClickChange();
  EXPECT_EQ(Module().CurrentBank.load(), bankA);

  // Another bank: switched, shown, stored.
  Fake.DialogAnswer = BankB;
  w.ClickChange();
  TSf2Riff* bankB = Module().CurrentBank.load();
  EXPECT_NE(bankB, bankA);
  EXPECT_EQ(Module().DefaultSoundFont, BankB);
  EXPECT_EQ(w.Controls().stDefaultSoundFont, BankB);
  EXPECT_EQ(Setting("Default SoundFont"), BankB);
  w.DeliverPending();
  EXPECT_EQ(w.Controls().Rows[0].Preset, "Beta Piano");
  EXPECT_EQ(w.Controls().Rows[9].Preset, "Beta Kit");

  // Back to A, whose file is gone by now: the pooled object serves.
  std::filesystem::remove(BankA);
  Fake.DialogAnswer = BankA;
  w.ClickChange();
  EXPECT_EQ(Module().CurrentBank.load(), bankA);
  EXPECT_TRUE(Fake.Boxes.empty());
  w.DeliverPending();
  EXPECT_EQ(w.Controls().Rows[0].Preset, "Alpha Piano");
  EXPECT_EQ(w.Controls().stDefaultSoundFont, BankA);
  ed->Close();
}

TEST_F(EditorOnPlugin, BanksThatFailKeepWhatTheFailureListSays) {
  auto [synth, ed, win] = OpenOnPlugin();
  TPluginEditorWindow& w = *win;
  TSf2Riff* bankA = Module().CurrentBank.load();
  RPresetData* pianoA = synth->Engine.Channels[0].TrackInfo.Preset;

  // A file that is no bank: its message shows, it becomes the current bank
  // all the same, every channel keeps its preset, the path is stored.
  std::string junk = (Dir / "junk.sf2").string();
  std::ofstream(junk) << "this is not a bank";
  Fake.DialogAnswer = junk;
  w.ClickChange();
  ASSERT_FALSE(Fake.Boxes.empty());
  EXPECT_TRUE(Fake.Boxes[0].IsError());
  EXPECT_NE(Fake.Boxes[0].Text.find("Unknown file format"), std::string::npos);
  TSf2Riff* junkBank = Module().CurrentBank.load();
  EXPECT_NE(junkBank, bankA);
  EXPECT_EQ(synth->Engine.Channels[0].TrackInfo.Preset, pianoA);
  EXPECT_EQ(w.Controls().stDefaultSoundFont, junk);
  EXPECT_EQ(Setting("Default SoundFont"), junk);
  Fake.Clear();

  // A file that cannot be opened: the bank, presets, label and stored path
  // stay; only the module's path takes the new name. The user is told.
  std::string missing = (Dir / "gone.sf2").string();
  Fake.DialogAnswer = missing;
  w.ClickChange();
  EXPECT_EQ(Module().CurrentBank.load(), junkBank);
  EXPECT_EQ(synth->Engine.Channels[0].TrackInfo.Preset, pianoA);
  EXPECT_EQ(Module().DefaultSoundFont, missing);
  EXPECT_EQ(w.Controls().stDefaultSoundFont, junk);
  EXPECT_EQ(Setting("Default SoundFont"), junk);
  ASSERT_EQ(Fake.Boxes.size(), 1u);
  EXPECT_NE(Fake.Boxes[0].Text.find("gone.sf2"), std::string::npos);
  // Rendering goes on: the exchange ended.
  float l[64], r[64];
  float* outs[2] = {l, r};
  synth->ProcessReplacing(nullptr, outs, 64);
  ed->Close();
}

TEST_F(EditorOnPlugin, OpenCountsAndOnlyTheLastCloseDestroysTheWindow) {
  ShownOnlyViewFactory factory;
  SetEditorViewFactory(&factory);
  auto synth = Make();
  APluginEditor* ed = synth->PluginEditor();
  int parent = 0;
  EXPECT_TRUE(ed->Open(&parent));
  EXPECT_TRUE(ed->Open(&parent));
  EXPECT_EQ(factory.Created, 1);
  EXPECT_EQ(factory.LastParent, &parent);
  EXPECT_EQ(ed->useCount, 2);
  ed->Close();
  EXPECT_TRUE(ed->IsOpen());
  EXPECT_TRUE(ed->IsShown());
  ed->Close();
  EXPECT_FALSE(ed->IsOpen());
  EXPECT_FALSE(ed->IsShown());
  ed->Close();  // one too many: nothing
  EXPECT_EQ(ed->useCount, 0);
  // A fresh window reads the stored settings again.
  Fake.Settings["Reverb mode"] = "4";
  ed->Open(&parent);
  EXPECT_EQ(ed->EditorWin->Controls().ReverbButton, 4);
  EXPECT_EQ(factory.Created, 2);
  // Destroying the instance with the window open closes it.
  ed->Open(&parent);
  synth.reset();
}

TEST_F(EditorOnPlugin, ActivityIsReportedOnlyToAShownWindowAfterItsTimer) {
  ShownOnlyViewFactory factory;
  auto synth = Make();
  APluginEditor* ed = synth->PluginEditor();
  float l[128], r[128];
  float* outs[2] = {l, r};
  vst2::VstMidiEvent notes[3] = {};
  for (int i = 0; i < 3; ++i) {
    notes[i].type = vst2::kVstMidiType;
    notes[i].byteSize = sizeof(vst2::VstMidiEvent);
    notes[i].midiData[0] = static_cast<char>(i == 2 ? 0x91 : 0x90);
    notes[i].midiData[1] = static_cast<char>(60 + i);
    notes[i].midiData[2] = 100;
  }
  struct {
    int32_t numEvents;
    vst2::intptr reserved;
    vst2::VstEvent* events[3];
  } list{3, 0, {reinterpret_cast<vst2::VstEvent*>(&notes[0]), reinterpret_cast<vst2::VstEvent*>(&notes[1]),
                reinterpret_cast<vst2::VstEvent*>(&notes[2])}};
  synth->ProcessEvents(reinterpret_cast<vst2::VstEvents*>(&list));

  // A model with no view on screen gets no report and keeps its tick.
  ed->Open(nullptr);
  TPluginEditorWindow& hidden = *ed->EditorWin;
  hidden.ActivityTimerTimer();
  synth->ProcessReplacing(nullptr, outs, 128);
  EXPECT_FALSE(hidden.DeliverPending());
  EXPECT_TRUE(hidden.CanShowActivity());
  ed->Close();

  SetEditorViewFactory(&factory);
  ed->Open(nullptr);
  TPluginEditorWindow& w = *ed->EditorWin;
  synth->ProcessReplacing(nullptr, outs, 128);  // no tick yet
  EXPECT_FALSE(w.DeliverPending());
  w.ActivityTimerTimer();
  synth->ProcessReplacing(nullptr, outs, 128);
  EXPECT_FALSE(w.CanShowActivity());  // the block took the tick
  EXPECT_TRUE(w.DeliverPending());
  EXPECT_EQ(w.Controls().Rows[0].Playing, "||");
  EXPECT_EQ(w.Controls().Rows[1].Playing, "|");
  EXPECT_EQ(w.Controls().Rows[2].Playing, "");
  ed->Close();
}

TEST_F(EditorOnPlugin, RestoredChunkMovesTheOpenWindowsControls) {
  auto [synth, ed, win] = OpenOnPlugin();
  TPluginEditorWindow& w = *win;
  Restore(*synth, "VSTKV|1.000|" + BankB + "|-2|12");
  // Nothing moves before the window's thread takes the hand-over.
  EXPECT_EQ(w.Controls().stDefaultSoundFont, BankA);
  EXPECT_TRUE(w.DeliverPending());
  const TEditorControls& c = w.Controls();
  EXPECT_EQ(c.stDefaultSoundFont, BankB);
  EXPECT_FALSE(c.ReverbChecked);
  EXPECT_EQ(c.ReverbButton, 2);
  EXPECT_TRUE(c.LoudnessChecked);
  EXPECT_EQ(c.nbLoudness, 8);
  EXPECT_EQ(c.Rows[0].Preset, "Beta Piano");
  // The controls' handlers ran: the reverb program and the settings.
  EXPECT_EQ(Module().ReverbMode.load(), 2);
  EXPECT_EQ(Module().Loudness.load(), 8);
  EXPECT_EQ(Setting("Reverb mode"), "-2");
  EXPECT_EQ(Setting("Loudness"), "8");
  // A chunk with settings only moves the switches.
  Restore(*synth, "VSTKV|1.000|" + BankB + "|5|-3");
  w.DeliverPending();
  EXPECT_TRUE(w.Controls().ReverbChecked);
  EXPECT_EQ(w.Controls().ReverbButton, 5);
  EXPECT_FALSE(w.Controls().LoudnessChecked);
  EXPECT_EQ(w.Controls().nbLoudness, 3);
  EXPECT_EQ(Setting("Reverb mode"), "5");
  EXPECT_EQ(Setting("Loudness"), "-3");
  ed->Close();
}

TEST_F(EditorOnPlugin, ResetButtonLeavesTheResetToTheNextBlock) {
  auto synth = Make();
  APluginEditor* ed = synth->PluginEditor();
  ed->Open(nullptr);
  ed->EditorWin->ClickReset();
  EXPECT_TRUE(synth->Engine.ResetSynth.load());
  float l[32], r[32];
  float* outs[2] = {l, r};
  synth->ProcessReplacing(nullptr, outs, 32);
  EXPECT_FALSE(synth->Engine.ResetSynth.load());
  ed->Close();
}

}  // namespace
}  // namespace vstklm::testing
