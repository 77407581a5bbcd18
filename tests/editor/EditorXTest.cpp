// The editor in a real X server: a test host makes a parent window, opens
// the editor through the loaded plug-in's dispatcher and works it with
// input that xdotool sends, checking the plug-in's state and the stored
// settings after each step.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "editor/EditorLayout.h"
#include "tests/editor/EditorHostSupport.h"
#include "tests/editor/EditorTestBanks.h"
#include "tests/plugin/PluginTestEnv.h"
#include "tests/support/XvfbServer.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;
using host::PluginInstance;

int OpenFileCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

int ThreadCount() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

/// Whether some pixel of `r` in `win` is the green of the activity bars.
bool HasBarPixels(XvfbServer& x, Window win, const TRect& r) {
  XImage* img = XGetImage(x.Get(), win, r.X, r.Y, static_cast<unsigned>(r.W), static_cast<unsigned>(r.H),
                          AllPlanes, ZPixmap);
  if (!img) return false;
  bool found = false;
  for (int py = 0; py < r.H && !found; ++py)
    for (int px = 0; px < r.W && !found; ++px) {
      unsigned long p = XGetPixel(img, px, py);
      int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
      found = green > 150 && red < 150 && blue < 160;
    }
  XDestroyImage(img);
  return found;
}

/// Whether some pixel of `r` is light (drawn text).
bool HasTextPixels(XvfbServer& x, Window win, const TRect& r) {
  XImage* img = XGetImage(x.Get(), win, r.X, r.Y, static_cast<unsigned>(r.W), static_cast<unsigned>(r.H),
                          AllPlanes, ZPixmap);
  if (!img) return false;
  int light = 0;
  for (int py = 0; py < r.H; ++py)
    for (int px = 0; px < r.W; ++px) {
      unsigned long p = XGetPixel(img, px, py);
      if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) > 180) ++light;
    }
  XDestroyImage(img);
  return light > 5;
}

/// Whether `tab` is the selected tab header of `win` (drawn in the page's
/// colour, 0x33363D, where the other header is darker).
bool IsSelectedTab(XvfbServer& x, Window win, const TRect& tab) {
  return x.PixelAt(win, tab.X + 3, tab.Bottom() - 3) == 0x33363D;
}

class EditorInX : public ::testing::Test {
protected:
  void SetUp() override {
    // No dialog helper on the path: the instrument's own dialogs show.
    Bin = Env.Root / "bin";
    fs::create_directories(Bin);
    for (const char* tool : {"xdotool", "import", "Xvfb"}) {
      std::string path = ProgramOnPath(tool);
      if (path.empty()) GTEST_SKIP() << tool << " is not installed";
      fs::create_symlink(path, Bin / tool);
    }
    OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", Bin.c_str(), 1);
    X = std::make_unique<XvfbServer>(Dpi());
    ASSERT_TRUE(X->Ok()) << "Xvfb did not start";
    BankA = (Env.Root / "a.sf2").string();
    BankB = (Env.Root / "b.sf2").string();
    ASSERT_TRUE(bankwriter::WriteBank(NamedPresetBank({{"Alpha Piano", 0, 0}, {"Alpha Strings", 0, 1},
                                                       {"Alpha Kit", 128, 0}}),
                                      BankA));
    ASSERT_TRUE(bankwriter::WriteBank(NamedPresetBank({{"Beta Piano", 0, 0}}), BankB));
    Env.WriteSettings("Default SoundFont=" + BankA + "\n");
    Layout = EditorLayoutFor(96);
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : Env.LogLines()) std::cerr << "plug-in log: " << line << "\n";
    X.reset();
    if (!OldPath.empty()) setenv("PATH", OldPath.c_str(), 1);
  }
  virtual int Dpi() { return 96; }

  /// The stored value of a setting ("" when absent).
  std::string Setting(const std::string& name) {
    std::istringstream in(Env.ReadSettings());
    for (std::string line; std::getline(in, line);)
      if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return "";
  }
  bool SettingBecomes(const std::string& name, const std::string& value) {
    return WaitFor([&] { return Setting(name) == value; });
  }
  /// Opens the editor of `inst` in a new parent window at (x, 0); answers
  /// the editor's window once it is on screen and drawn.
  Window OpenEditor(PluginInstance& inst, int x = 0) {
    vst2::ERect* rect = nullptr;
    EXPECT_EQ(inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    if (!rect) return None;
    Window parent = X->MakeParent(x, 0, rect->right, rect->bottom);
    Parents.push_back(parent);
    EXPECT_EQ(inst.Dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
    Window child = None;
    EXPECT_TRUE(WaitFor([&] {
      std::vector<Window> kids = X->Children(parent);
      if (kids.empty()) return false;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(X->Get(), kids[0], &a) || a.map_state != IsViewable) return false;
      child = kids[0];
      // Drawn: the background is no longer the parent's black.
      return X->PixelAt(child, 2, 2) != 0;
    }));
    return child;
  }
  void ClickAt(const TRect& r, int offsetX = 0) { ASSERT_TRUE(X->Click(offsetX + r.CenterX(), r.CenterY())); }
  void ClickBox(const TRect& r, int offsetX = 0) {
    TRect box = TEditorLayout::CheckSquare(r);
    ASSERT_TRUE(X->Click(offsetX + box.CenterX(), box.CenterY()));
  }
  static std::string ScreenshotPath(const std::string& name) {
    fs::path dir = fs::path(VSTKLM_SCREENSHOT_DIR);
    fs::create_directories(dir);
    return (dir / name).string();
  }

  PluginTestEnv Env;
  fs::path Bin;
  std::string OldPath;
  std::unique_ptr<XvfbServer> X;
  std::string BankA, BankB;
  TEditorLayout Layout;
  std::vector<Window> Parents;
};

TEST_F(EditorInX, ControlsAnswerRealInputAndTheGridShowsWhatPlays) {
  PluginInstance inst(Env.Load());
  ASSERT_NE(inst.Effect(), nullptr);
  inst.Start();
  vst2::ERect* rect = nullptr;
  inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right, 320);
  EXPECT_EQ(rect->bottom, 435);

  AudioThread audio({&inst});
  SendOpeningNotes(audio);
  Window editor = OpenEditor(inst);
  ASSERT_NE(editor, None);
  EXPECT_EQ(inst.Dispatch(vst2::effEditIdle), 0);  // idle calls are not needed and do no harm

  // The bars and the names reach the grid.
  EXPECT_TRUE(WaitFor([&] { return HasBarPixels(*X, editor, Layout.Cell(1, 1)); }));
  EXPECT_TRUE(WaitFor([&] { return HasBarPixels(*X, editor, Layout.Cell(2, 1)); }));
  EXPECT_TRUE(WaitFor([&] { return HasBarPixels(*X, editor, Layout.Cell(10, 1)); }));
  EXPECT_FALSE(HasBarPixels(*X, editor, Layout.Cell(4, 1)));
  EXPECT_TRUE(WaitFor([&] { return HasTextPixels(*X, editor, Layout.Cell(2, 2)); }));
  EXPECT_TRUE(HasTextPixels(*X, editor, Layout.Cell(1, 2)));
  EXPECT_TRUE(X->Screenshot(editor, ScreenshotPath("editor-soundfont.png")));

  // Reset empties the note slots at the next block: the output falls silent
  // and the bars go.
  EXPECT_GT(audio.Peak(0), 0.0f);
  ClickAt(Layout.btnReset);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) == 0.0f; }));
  EXPECT_TRUE(WaitFor([&] { return !HasBarPixels(*X, editor, Layout.Cell(1, 1)); }));

  // Effects page: reverb on, Dark.
  EXPECT_TRUE(IsSelectedTab(*X, editor, Layout.tabSoundFont));
  ClickAt(Layout.tabEffects);
  EXPECT_TRUE(WaitFor([&] { return IsSelectedTab(*X, editor, Layout.tabEffects); }));
  // Each click, and the setting it stores: reverb on, Dark; loudness on,
  // up twice with the spin buttons, down once; reverb off keeps Dark.
  struct Step {
    TRect Target;
    bool IsCheck;  // click the square of a check box or radio button
    const char* Name;
    const char* Value;
  };
  const Step steps[] = {
      {Layout.ReverbCheck, true, "Reverb mode", "1"},   {Layout.ReverbButtons[2], true, "Reverb mode", "3"},
      {Layout.LoudnessCheck, true, "Loudness", "1"},    {Layout.SpinUp, false, "Loudness", "2"},
      {Layout.SpinUp, false, "Loudness", "3"},          {Layout.SpinDown, false, "Loudness", "2"},
      {Layout.ReverbCheck, true, "Reverb mode", "-3"},  {Layout.ReverbCheck, true, "Reverb mode", "3"},
  };
  for (const Step& step : steps) {
    if (step.IsCheck) ClickBox(step.Target);
    else ClickAt(step.Target);
    EXPECT_TRUE(SettingBecomes(step.Name, step.Value)) << step.Name << " " << step.Value;
  }
  std::vector<std::string> fields = ChunkFields(inst);
  EXPECT_EQ(fields[3], "3");
  EXPECT_EQ(fields[4], "2");

  audio.Send(0, Notes(0, {60, 67}));
  audio.Send(0, Notes(9, {36}));
  EXPECT_TRUE(WaitFor([&] { return HasBarPixels(*X, editor, Layout.Cell(10, 1)); }));
  EXPECT_TRUE(X->Screenshot(editor, ScreenshotPath("editor-effects.png")));

  // A chunk restored from another thread moves the open window's controls.
  audio.Stop();
  inst.SetChunk(MakeChunk("VSTKV|1.000|" + BankA + "|-5|4"));
  EXPECT_TRUE(SettingBecomes("Loudness", "4"));
  EXPECT_TRUE(SettingBecomes("Reverb mode", "-5"));

  inst.Dispatch(vst2::effEditClose);
  EXPECT_TRUE(WaitFor([&] { return X->Children(Parents[0]).empty(); }));
  auto log = Env.LogLines();
  for (const std::string& line : log) EXPECT_EQ(line.find("X error"), std::string::npos) << line;
}

TEST_F(EditorInX, ResetBringsBackASilencedInstanceAndAFailingHandlerLeavesTheWindowWorking) {
  // The second note's voices fail to build; the first Reset fails in its
  // handler on the window's thread.
  setenv("VSTKLM_FAULT", "voice@2,window", 1);
  PluginInstance inst(Env.Load());
  unsetenv("VSTKLM_FAULT");
  ASSERT_NE(inst.Effect(), nullptr);
  inst.Start();
  AudioThread audio({&inst});
  audio.Send(0, Notes(0, {60}));
  Window editor = OpenEditor(inst);
  ASSERT_NE(editor, None);
  ASSERT_TRUE(WaitFor([&] { return audio.Peak(0) > 0.0f; }));
  audio.Send(0, Notes(0, {64}));
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) == 0.0f; }));
  // Notes sent for a while keep it silent.
  auto playsWithin = [&](double seconds) {
    return WaitFor([&] {
      audio.Send(0, Notes(0, {62}));
      return audio.Peak(0) > 0.0f;
    }, seconds);
  };
  EXPECT_FALSE(playsWithin(0.3));

  auto logged = [&](const std::string& line) {
    std::vector<std::string> log = Env.LogLines();
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  ClickAt(Layout.btnReset);
  EXPECT_TRUE(WaitFor([&] { return logged("Entry: editor window thread"); }));
  EXPECT_TRUE(logged("Message: injected fault: editor window handler"));
  EXPECT_FALSE(playsWithin(0.3));  // the failed Reset did nothing

  // The window goes on answering, and its Reset now brings the sound back.
  ClickAt(Layout.tabEffects);
  EXPECT_TRUE(WaitFor([&] { return IsSelectedTab(*X, editor, Layout.tabEffects); }));
  ClickAt(Layout.tabSoundFont);
  EXPECT_TRUE(WaitFor([&] { return IsSelectedTab(*X, editor, Layout.tabSoundFont); }));
  ClickAt(Layout.btnReset);
  EXPECT_TRUE(playsWithin(10.0));
}

TEST_F(EditorInX, OwnPickerChoosesABankAndOwnMessageBoxesShow) {
  PluginInstance inst(Env.Load());
  inst.Start();
  Window editor = OpenEditor(inst);
  ASSERT_NE(editor, None);
  ClickAt(Layout.btnDefaultSoundfont);
  Window picker = None;
  ASSERT_TRUE(WaitFor([&] { return (picker = X->FindTopLevel("Open SoundFont")) != None; }));
  // The path field has the focus; the bank's folder is listed.
  ASSERT_TRUE(WaitFor([&] { return X->PixelAt(picker, 5, 5) != 0; }));
  std::string junk = (Env.Root / "junk.sf2").string();
  { std::ofstream(junk) << "not a bank"; }
  RunProgram({"xdotool", "key", "--window", std::to_string(picker), "ctrl+a"});
  ASSERT_TRUE(X->Type(BankB));
  ASSERT_TRUE(X->Key("Return"));
  EXPECT_TRUE(SettingBecomes("Default SoundFont", BankB));
  EXPECT_TRUE(WaitFor([&] { return X->FindTopLevel("Open SoundFont") == None; }));
  EXPECT_EQ(ChunkFields(inst)[2], BankB);

  // A file that is no bank: the reader's message box shows until answered.
  ClickAt(Layout.btnDefaultSoundfont);
  ASSERT_TRUE(WaitFor([&] { return (picker = X->FindTopLevel("Open SoundFont")) != None; }));
  ASSERT_TRUE(WaitFor([&] { return X->PixelAt(picker, 5, 5) != 0; }));
  RunProgram({"xdotool", "key", "--window", std::to_string(picker), "ctrl+a"});
  ASSERT_TRUE(X->Type(junk));
  ASSERT_TRUE(X->Key("Return"));
  Window box = None;
  ASSERT_TRUE(WaitFor([&] { return (box = X->FindTopLevel("Error")) != None; }));
  ASSERT_TRUE(WaitFor([&] { return X->PixelAt(box, 5, 5) != 0; }));
  EXPECT_EQ(Setting("Default SoundFont"), BankB);  // still waiting for the answer
  ASSERT_TRUE(X->Key("Return"));
  EXPECT_TRUE(SettingBecomes("Default SoundFont", junk));
  inst.Dispatch(vst2::effEditClose);
}

TEST_F(EditorInX, CreationWithoutABankFileOffersTheOwnPicker) {
  Env.WriteSettings("");
  std::unique_ptr<PluginInstance> inst;
  std::thread create([&] { inst = std::make_unique<PluginInstance>(Env.Load()); });
  Window picker = None;
  bool shown = WaitFor([&] { return (picker = X->FindTopLevel("Open SoundFont")) != None; });
  if (shown) {
    EXPECT_TRUE(WaitFor([&] { return X->PixelAt(picker, 5, 5) != 0; }));
    EXPECT_TRUE(X->Type(BankA));
    EXPECT_TRUE(X->Key("Return"));
  }
  create.join();
  ASSERT_TRUE(shown);
  ASSERT_NE(inst->Effect(), nullptr);
  EXPECT_EQ(Setting("Default SoundFont"), BankA);
  EXPECT_EQ(ChunkFields(*inst)[2], BankA);
}

TEST_F(EditorInX, ClosingTheWindowEndsTheDialogItShows) {
  PluginInstance inst(Env.Load());
  inst.Start();
  Window editor = OpenEditor(inst);
  ASSERT_NE(editor, None);
  ClickAt(Layout.btnDefaultSoundfont);
  ASSERT_TRUE(WaitFor([&] { return X->FindTopLevel("Open SoundFont") != None; }));
  // The host closes the editor, then the instance, while the picker waits.
  auto start = std::chrono::steady_clock::now();
  inst.Dispatch(vst2::effEditClose);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(WaitFor([&] { return X->FindTopLevel("Open SoundFont") == None; }));
  EXPECT_EQ(Setting("Default SoundFont"), BankA);
  inst.Close();
}

TEST_F(EditorInX, TwoInstancesDrawAndAnswerTheirOwnClicks) {
  PluginInstance a(Env.Load()), b(Env.Load());
  a.Start();
  b.Start();
  AudioThread audio({&a, &b});
  audio.Send(0, Notes(0, {60}));
  audio.Send(1, Notes(0, {62}));
  Window ea = OpenEditor(a, 0);
  Window eb = OpenEditor(b, 340);
  ASSERT_NE(ea, None);
  ASSERT_NE(eb, None);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) > 0.0f && audio.Peak(1) > 0.0f; }));
  EXPECT_TRUE(WaitFor([&] { return HasBarPixels(*X, ea, Layout.Cell(1, 1)) && HasBarPixels(*X, eb, Layout.Cell(1, 1)); }));
  // B's reset silences B only.
  ClickAt(Layout.btnReset, 340);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(1) == 0.0f; }));
  EXPECT_GT(audio.Peak(0), 0.0f);
  // Each switches its own page.
  ClickAt(Layout.tabEffects, 0);
  EXPECT_TRUE(WaitFor([&] { return IsSelectedTab(*X, ea, Layout.tabEffects); }));
  EXPECT_TRUE(IsSelectedTab(*X, eb, Layout.tabSoundFont));
  ClickAt(Layout.tabEffects, 340);
  EXPECT_TRUE(WaitFor([&] { return IsSelectedTab(*X, eb, Layout.tabEffects); }));
  ClickAt(Layout.btnReset, 0);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) == 0.0f; }));
  a.Dispatch(vst2::effEditClose);
  b.Dispatch(vst2::effEditClose);
}

TEST_F(EditorInX, FiftyOpensAndClosesWhileRenderingLeaveNothingBehind) {
  PluginInstance inst(Env.Load());
  inst.Start();
  AudioThread audio({&inst});
  audio.Send(0, Notes(0, {60, 64}));
  Window parent = X->MakeParent(0, 0, 320, 435);
  // One round first, so what stays for the process's life (the GL
  // library's own threads and files) is counted before.
  inst.Dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
  ASSERT_TRUE(WaitFor([&] { return !X->Children(parent).empty(); }));
  inst.Dispatch(vst2::effEditClose);
  const int fds = OpenFileCount();
  const int threads = ThreadCount();
  for (int i = 0; i < 50; ++i) {
    inst.Dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
    if (i % 10 == 0) {
      ASSERT_TRUE(WaitFor([&] { return !X->Children(parent).empty(); }));
    }
    inst.Dispatch(vst2::effEditClose);
  }
  EXPECT_TRUE(WaitFor([&] { return X->Children(parent).empty(); }));
  EXPECT_EQ(OpenFileCount(), fds);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_GT(audio.Blocks(), 0);
  for (const std::string& line : Env.LogLines()) EXPECT_EQ(line.find("X error"), std::string::npos) << line;
}

TEST_F(EditorInX, HostThatDestroysItsWindowFirstIsNotBroughtDown) {
  PluginInstance inst(Env.Load());
  inst.Start();
  Window editor = OpenEditor(inst);
  ASSERT_NE(editor, None);
  XDestroyWindow(X->Get(), Parents[0]);
  XSync(X->Get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  inst.Dispatch(vst2::effEditClose);
  // The next window opens as usual.
  Window again = OpenEditor(inst);
  EXPECT_NE(again, None);
  // The instance goes with its window still open, then the library.
  inst.Close();
}

class EditorInXAt144 : public EditorInX {
protected:
  int Dpi() override { return 144; }
};

TEST_F(EditorInXAt144, SizeFollowsTheServersDensityAndTheXftResource) {
  {
    PluginInstance inst(Env.Load());
    vst2::ERect* rect = nullptr;
    inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 480);
    EXPECT_EQ(rect->bottom, 652);
    Window editor = OpenEditor(inst);
    ASSERT_NE(editor, None);
    XWindowAttributes a{};
    XGetWindowAttributes(X->Get(), editor, &a);
    EXPECT_EQ(a.width, 480);
    EXPECT_EQ(a.height, 652);
    inst.Dispatch(vst2::effEditClose);
  }
  // The desktop's font resolution wins over the server's.
  Display* d = X->Get();
  const char* resources = "Xft.dpi:\t120\n";
  XChangeProperty(d, RootWindow(d, DefaultScreen(d)), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
  XSync(d, False);
  PluginInstance inst(Env.Load());
  vst2::ERect* rect = nullptr;
  inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right, 400);
  EXPECT_EQ(rect->bottom, 544);
}

}  // namespace
}  // namespace vstklm::testing
