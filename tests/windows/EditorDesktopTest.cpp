// The editor's Windows view on a desktop (under Wine: an Xvfb display). The
// host's windows live on a user-interface thread of their own, the editor
// opens in one of them through the plug-in's dispatcher, and the test works
// its controls with the messages and clicks a user's input makes, checking
// the plug-in's sound, its chunk and the registry after each step.
#include <gtest/gtest.h>

#include "platform/windows/Win32.h"
// (after Win32.h, which keeps the seam's names from being renamed)
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "editor/EditorLayout.h"
#include "tests/editor/EditorHostSupport.h"
#include "tests/editor/EditorTestBanks.h"
#include "tests/plugin/PluginTestEnv.h"
#include "tests/support/WaitFor.h"
#include "tests/windows/WindowsTestSupport.h"

namespace vstklm::testing {
namespace {

namespace fs = std::filesystem;
using win::Narrow;
using win::Widen;

constexpr const wchar_t* kEditorClass = L"VSTKLMEditor";
constexpr const wchar_t* kTooltipClass = L"VSTKLMTooltip";

/// Faults anywhere in the process (Wine, like Windows, swallows those in a
/// window procedure, so a window calling unloaded code would go unseen).
std::atomic<int> AccessViolations{0};

LONG CALLBACK CountAccessViolations(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) ++AccessViolations;
  return EXCEPTION_CONTINUE_SEARCH;
}

/// A host's user-interface thread: it owns the host's windows and runs
/// their messages. Tasks run on it as the host's own code would, also while
/// it is inside a modal dialog (its loop takes them as it takes any message).
class HostUiThread {
public:
  HostUiThread() {
    Thread = std::thread([this] { Loop(); });
    while (!TaskWindow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~HostUiThread() {
    Run([] { PostQuitMessage(0); });
    Thread.join();
  }
  /// Runs `task` on the thread and waits for it.
  void Run(const std::function<void()>& task) {
    SendMessageW(TaskWindow.load(), kRunTask, 0, reinterpret_cast<LPARAM>(&task));
  }
  /// A borderless host window on screen at (x, y), w × h.
  HWND MakeWindow(int x, int y, int w, int h) {
    HWND made = nullptr;
    Run([&] {
      made = CreateWindowExW(0, kHostClass, L"Test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    });
    return made;
  }
  /// The thread's windows: top-level ones with all their children.
  int WindowCount() const {
    int count = 0;
    EnumThreadWindows(
        Id,
        [](HWND top, LPARAM n) -> BOOL {
          ++*reinterpret_cast<int*>(n);
          EnumChildWindows(
              top, [](HWND, LPARAM m) -> BOOL { return ++*reinterpret_cast<int*>(m), TRUE; }, n);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
  }
  DWORD ThreadId() const { return Id; }

private:
  static constexpr UINT kRunTask = WM_APP + 10;
  static constexpr const wchar_t* kHostClass = L"VSTKLMTestHost";

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunTask) {
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  void Loop() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &Proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    cls.lpszClassName = kHostClass;
    RegisterClassW(&cls);
    Id = GetCurrentThreadId();
    // Message-only: it is not among the thread's windows that tests count.
    TaskWindow.store(CreateWindowExW(0, kHostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    DestroyWindow(TaskWindow.load());
  }

  std::atomic<HWND> TaskWindow{nullptr};
  DWORD Id = 0;
  std::thread Thread;
};

std::wstring ClassOf(HWND w) {
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  return cls;
}

std::wstring TextOf(HWND w) {
  wchar_t text[1024] = {};
  GetWindowTextW(w, text, 1024);
  return text;
}

/// The first child of `parent` (at any depth) of class `cls`, with the
/// caption `text` when one is given.
HWND Child(HWND parent, const std::wstring& cls, const std::wstring& text = L"") {
  struct Query {
    std::wstring Cls, Text;
    HWND Found = nullptr;
  } q{cls, text};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* q = reinterpret_cast<Query*>(p);
        if (ClassOf(w) != q->Cls || (!q->Text.empty() && TextOf(w) != q->Text)) return TRUE;
        q->Found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&q));
  return q.Found;
}

/// A window of this process of class `cls` and caption `caption`.
HWND ProcessWindow(const wchar_t* cls, const wchar_t* caption) {
  for (HWND w = FindWindowExW(nullptr, nullptr, cls, caption); w; w = FindWindowExW(nullptr, w, cls, caption)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

/// The rectangle of `w` in the coordinates of `window`'s client area.
TRect RectIn(HWND window, HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
  return TRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

/// A left click by the mouse at (x, y) of `w`'s client area, as the user's
/// hand makes it.
void ClickIn(HWND w, int x, int y) {
  POINT p{x, y};
  ClientToScreen(w, &p);
  SetCursorPos(p.x, p.y);
  INPUT press[2] = {};
  press[0].type = press[1].type = INPUT_MOUSE;
  press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, press, sizeof(INPUT));
}

/// The text of a cell of a list view (row, column).
std::string CellText(HWND list, int row, int col) {
  wchar_t text[256] = {};
  LVITEMW item{};
  item.iSubItem = col;
  item.pszText = text;
  item.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Narrow(text, wcslen(text));
}

/// Whether some pixel of `r` (client coordinates of `w`) is the green of
/// the activity bars.
bool HasBarPixels(HWND w, const TRect& r) {
  HDC dc = GetDC(w);
  bool found = false;
  for (int y = r.Y; y < r.Bottom() && !found; ++y)
    for (int x = r.X; x < r.Right() && !found; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      found = c != CLR_INVALID && GetGValue(c) > 150 && GetRValue(c) < 150 && GetBValue(c) < 160;
    }
  ReleaseDC(w, dc);
  return found;
}

/// A stored setting as "<type>:<text>" ("dword:3", "sz:C:\a.sf2"), or "-".
std::string Stored(const std::string& name) {
  std::optional<win::StoredValue> v = win::ReadSetting(name);
  if (!v) return "-";
  return (v->Type == REG_DWORD ? "dword:" : v->Type == REG_SZ ? "sz:" : "other:") + v->Text;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

/// A picture of the host's top-level window `top` by ImageMagick's `import`
/// on the X display Wine draws on.
bool Screenshot(HostUiThread& ui, HWND top, const std::string& name) {
  const auto xWindow = reinterpret_cast<uintptr_t>(GetPropW(top, L"__wine_x11_whole_window"));
  if (!xWindow || !fs::exists("Z:\\usr\\bin\\import")) return false;
  ui.Run([&] { RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // Wine hands the drawing to X now and then
  char id[32];
  std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(xWindow));
  const std::string file = std::string(VSTKLM_SCREENSHOT_DIR) + "/" + name;
  const fs::path local = "Z:" + file;
  std::error_code ec;
  fs::remove(local, ec);
  // Wine starts a Unix program without a process handle to wait on: the
  // picture is there once its size stops growing.
  win::RunAndCapture(Widen("/usr/bin/import -window " + std::string(id) + " " + file));
  uintmax_t size = 0;
  return WaitFor([&] {
    const uintmax_t now = fs::exists(local, ec) ? fs::file_size(local, ec) : 0;
    const bool done = now > 0 && now == size;
    size = now;
    return done;
  }, 10.0);
}

/// An open editor: the host's window and the editor's window in it, and
/// the layout for the density the editor reports.
struct OpenedEditor {
  HWND Parent = nullptr;
  HWND Window = nullptr;
  TEditorLayout Layout;
  HWND Get(const std::wstring& cls, const std::wstring& text = L"") const { return Child(Window, cls, text); }
  HWND Grid() const { return Get(WC_LISTVIEWW); }
  HWND Tabs() const { return Get(WC_TABCONTROLW); }
  /// Cell (row, col) of the grid in the list view's client coordinates.
  TRect Cell(int row, int col) const {
    TRect c = Layout.Cell(row, col);
    return TRect{c.X - Layout.TracksInfoGrid.X, c.Y - Layout.TracksInfoGrid.Y, c.W, c.H};
  }
};

class EditorOnDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no desktop";
    Banks = Env.Root / fs::path(u8"Bänke");
    BankA = PathOf(Banks / "a.sf2");
    BankB = PathOf(Banks / "b.sf2");
    fs::create_directories(Banks);
    ASSERT_TRUE(WriteBank(NamedPresetBank({{"Alpha Piano", 0, 0}, {"Alpha Strings", 0, 1}, {"Alpha Kit", 128, 0}}),
                          Banks / "a.sf2"));
    ASSERT_TRUE(WriteBank(NamedPresetBank({{"Beta Piano", 0, 0}}), Banks / "b.sf2"));
    Env.WriteSettings("Default SoundFont=" + BankA + "\n");
    Ui = std::make_unique<HostUiThread>();
    static PVOID handler = AddVectoredExceptionHandler(1, &CountAccessViolations);
    (void)handler;
    FaultsBefore = AccessViolations.load();
  }
  void TearDown() override {
    Ui.reset();
    EXPECT_EQ(AccessViolations.load(), FaultsBefore) << "access violations";
    if (HasFailure() || GetEnvironmentVariableW(L"VSTKLM_SHOW_LOG", nullptr, 0) != 0)
      for (const std::string& line : Env.LogLines()) std::cerr << "plug-in log: " << line << "\n";
  }

  /// Writes a bank (the path may hold any letters).
  static bool WriteBank(const bankwriter::Bank& bank, const fs::path& file) {
    const std::vector<uint8_t> bytes = bankwriter::BuildBank(bank);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
  static std::string PathOf(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
  }

  /// Opens the editor of `inst` (on the host's thread, as a host does) in a
  /// new host window at (x, 0) of the size the editor asks for.
  OpenedEditor Open(PluginInstance& inst, int x = 0) {
    OpenedEditor e;
    vst2::ERect* rect = nullptr;
    EXPECT_EQ(inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    if (!rect) return e;
    e.Parent = Ui->MakeWindow(x, 0, rect->right, rect->bottom);
    Ui->Run([&] { EXPECT_EQ(inst.Dispatch(vst2::effEditOpen, 0, 0, e.Parent), 1); });
    e.Window = FindWindowExW(e.Parent, nullptr, kEditorClass, nullptr);
    inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect);
    e.Layout = EditorLayoutFor(rect->right * 96.0 / 320.0);
    return e;
  }
  void Close(PluginInstance& inst) {
    Ui->Run([&] { inst.Dispatch(vst2::effEditClose); });
  }

  /// The editor's window and its controls sit where the layout says; the
  /// grid shows its 17 rows without scroll bars.
  static void ExpectLaidOut(const OpenedEditor& e) {
    ASSERT_NE(e.Window, nullptr);
    const TEditorLayout& l = e.Layout;
    RECT client{};
    GetClientRect(e.Window, &client);
    EXPECT_EQ(client.right, l.Width);
    EXPECT_EQ(client.bottom, l.Height);
    EXPECT_EQ(GetWindowLongPtrW(e.Window, GWL_STYLE) & (WS_CAPTION | WS_BORDER | WS_THICKFRAME), 0);
    const struct {
      HWND Control;
      TRect Expected;
    } placed[] = {
        {e.Get(WC_BUTTONW, L"Reset"), l.btnReset},
        {e.Get(WC_BUTTONW, L"Change"), l.btnDefaultSoundfont},
        {e.Get(WC_EDITW), l.nbLoudness},
        {e.Get(WC_BUTTONW, L"Dark"), l.ReverbButtons[2]},
        {e.Get(WC_BUTTONW, L"Stadium"), l.ReverbButtons[4]},
    };
    for (const auto& p : placed) {
      ASSERT_NE(p.Control, nullptr);
      TRect r = RectIn(e.Window, p.Control);
      EXPECT_TRUE(r.X == p.Expected.X && r.Y == p.Expected.Y && r.W == p.Expected.W && r.H == p.Expected.H)
          << Narrow(TextOf(p.Control)) << " at " << r.X << "," << r.Y << " " << r.W << "x" << r.H;
    }
    HWND grid = e.Grid();
    ASSERT_NE(grid, nullptr);
    RECT gridClient{};
    GetClientRect(grid, &gridClient);
    POINT origin{0, 0};
    MapWindowPoints(grid, e.Window, &origin, 1);
    EXPECT_EQ(origin.x, l.TracksInfoGrid.X);
    EXPECT_EQ(origin.y, l.TracksInfoGrid.Y);
    EXPECT_EQ(gridClient.right, l.TracksInfoGrid.W);
    EXPECT_EQ(gridClient.bottom, l.TracksInfoGrid.H);
    EXPECT_EQ(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0), 16);
    EXPECT_EQ(SendMessageW(grid, LVM_GETCOUNTPERPAGE, 0, 0), 16);
    EXPECT_EQ(GetWindowLongPtrW(grid, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(grid, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    EXPECT_EQ(row.top, l.HeaderHeight);
    EXPECT_EQ(row.bottom - row.top, l.RowHeight);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(SendMessageW(grid, LVM_GETCOLUMNWIDTH, c, 0), l.ColumnW[c]);
  }


  bool StoredBecomes(const std::string& name, const std::string& value) {
    return WaitFor([&] { return Stored(name) == value; });
  }

  PluginTestEnv Env;
  std::unique_ptr<HostUiThread> Ui;
  int FaultsBefore = 0;
  fs::path Banks;
  std::string BankA, BankB;
};

TEST_F(EditorOnDesktop, ControlsActOnThePluginAndTheRegistry) {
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
  OpenedEditor e = Open(inst);
  ExpectLaidOut(e);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(IsWindowVisible(e.Window));

  // What the window shows: the version, the bank, and the grid's rows.
  HWND grid = e.Grid();
  EXPECT_NE(e.Get(WC_STATICW, L"V. 1.000"), nullptr);
  HWND bankPath = e.Get(WC_STATICW, Widen(BankA));
  ASSERT_NE(bankPath, nullptr);
  EXPECT_NE(GetWindowLongPtrW(bankPath, GWL_STYLE) & SS_PATHELLIPSIS, 0);
  EXPECT_TRUE(WaitFor([&] {
    return CellText(grid, 0, 1) == "|||" && CellText(grid, 1, 1) == "|" && CellText(grid, 9, 1) == "||";
  }));
  EXPECT_EQ(CellText(grid, 3, 1), "");
  for (const auto& [row, channel, preset] : {std::tuple{0, "01", "Alpha Piano"}, std::tuple{1, "02", "Alpha Strings"},
                                             std::tuple{9, "10", "Alpha Kit"}, std::tuple{15, "16", "Alpha Piano"}}) {
    EXPECT_EQ(CellText(grid, row, 0), channel);
    EXPECT_TRUE(WaitFor([&, row = row, preset = preset] { return CellText(grid, row, 2) == preset; })) << row;
  }
  EXPECT_TRUE(WaitFor([&] { return HasBarPixels(grid, e.Cell(1, 1)); }));
  EXPECT_FALSE(HasBarPixels(grid, e.Cell(4, 1)));
  if (UnderWine()) {
    EXPECT_TRUE(Screenshot(*Ui, e.Parent, "editor-win32-soundfont.png"));
  }

  // The Change button's tooltip, from a tooltip class without drop shadow;
  // the Reset button has none.
  HWND tips = nullptr;
  EnumThreadWindows(
      Ui->ThreadId(),
      [](HWND w, LPARAM found) -> BOOL {
        if (ClassOf(w) == kTooltipClass) *reinterpret_cast<HWND*>(found) = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tips));
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(GetClassLongPtrW(tips, GCL_STYLE) & CS_DROPSHADOW, 0u);
  ASSERT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  wchar_t hint[80] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.lpszText = hint;
  ASSERT_TRUE(SendMessageW(tips, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(reinterpret_cast<HWND>(tool.uId), e.Get(WC_BUTTONW, L"Change"));
  EXPECT_STREQ(hint, L"Select...");

  // Reset empties the note slots at the next block: the output falls silent
  // and the bars go.
  EXPECT_GT(audio.Peak(0), 0.0f);
  SendMessageW(e.Get(WC_BUTTONW, L"Reset"), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) == 0.0f; }));
  EXPECT_TRUE(WaitFor([&] { return CellText(grid, 0, 1).empty() && !HasBarPixels(grid, e.Cell(1, 1)); }));

  // The Effects page, by a click on its tab.
  HWND tabs = e.Tabs();
  HWND reverb = e.Get(WC_BUTTONW, L"Reverb");
  HWND change = e.Get(WC_BUTTONW, L"Change");
  EXPECT_FALSE(IsWindowVisible(reverb));
  RECT tab{};
  SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  ClickIn(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(reverb) && !IsWindowVisible(change); }));
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);

  // Each action, and the setting it stores. The reverb buttons and the
  // number box work only while their group's box is checked.
  HWND dark = e.Get(WC_BUTTONW, L"Dark");
  HWND loudness = e.Get(WC_BUTTONW, L"Loudness");
  HWND number = e.Get(WC_EDITW);
  auto click = [](HWND button) { return [button] { SendMessageW(button, BM_CLICK, 0, 0); }; };
  auto spinClick = [&](bool up) {
    return [&, up] {
      const TRect r = up ? e.Layout.SpinUp : e.Layout.SpinDown;
      ClickIn(e.Window, r.CenterX(), r.CenterY());
    };
  };
  auto type = [&](wchar_t digit) {
    return [&, digit] {
      SendMessageW(number, EM_SETSEL, 0, -1);
      SendMessageW(number, WM_CHAR, digit, 1);
    };
  };
  const struct {
    const char* What;
    std::function<void()> Act;
    const char* Name;
    const char* Value;
  } steps[] = {
      {"Dark while the reverb is off", click(dark), "Reverb mode", "-"},
      {"reverb on", click(reverb), "Reverb mode", "dword:1"},
      {"Dark", click(dark), "Reverb mode", "dword:3"},
      {"loudness on", click(loudness), "Loudness", "dword:1"},
      {"spin up", spinClick(true), "Loudness", "dword:2"},
      {"spin up", spinClick(true), "Loudness", "dword:3"},
      {"spin down", spinClick(false), "Loudness", "dword:2"},
      {"type 7", type(L'7'), "Loudness", "dword:7"},
      {"type 9, limited", type(L'9'), "Loudness", "dword:8"},
      {"reverb off keeps Dark", click(reverb), "Reverb mode", "dword:-3"},
      {"reverb on", click(reverb), "Reverb mode", "dword:3"},
  };
  for (const auto& step : steps) {
    step.Act();
    EXPECT_TRUE(StoredBecomes(step.Name, step.Value)) << step.What << ": " << Stored(step.Name);
  }
  EXPECT_TRUE(Checked(reverb) && Checked(dark) && Checked(loudness));
  EXPECT_TRUE(IsWindowEnabled(dark) && IsWindowEnabled(number));
  EXPECT_EQ(TextOf(number), L"8");
  std::vector<std::string> fields = ChunkFields(inst);
  EXPECT_EQ(fields[3], "3");
  EXPECT_EQ(fields[4], "8");

  audio.Send(0, Notes(0, {60, 67}));
  audio.Send(0, Notes(9, {36}));
  EXPECT_TRUE(WaitFor([&] { return CellText(grid, 9, 1) == "|"; }));
  if (UnderWine()) {
    EXPECT_TRUE(Screenshot(*Ui, e.Parent, "editor-win32-effects.png"));
  }

  // A chunk restored from another thread moves the open window's controls.
  audio.Stop();
  inst.SetChunk(MakeChunk("VSTKV|1.000|" + BankA + "|-5|4"));
  EXPECT_TRUE(StoredBecomes("Loudness", "dword:4"));
  EXPECT_TRUE(StoredBecomes("Reverb mode", "dword:-5"));
  EXPECT_TRUE(WaitFor([&] { return !Checked(reverb) && Checked(e.Get(WC_BUTTONW, L"Stadium")); }));
  EXPECT_FALSE(IsWindowEnabled(dark));
  EXPECT_EQ(TextOf(number), L"4");
  // As `wine reg query` lists the key (it prints in the console's code
  // page, so the bank's path is checked above by the registry itself).
  EXPECT_EQ(Stored("Default SoundFont"), "sz:" + BankA);
  const std::string listing = win::RegQuery(L"HKEY_CURRENT_USER\\Software\\VSTKLM");
  for (const char* line : {"Default SoundFont    REG_SZ    C:\\", "Loudness    REG_DWORD    0x4",
                           "Reverb mode    REG_DWORD    0xfffffffb"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << " not in:\n" << listing;

  Close(inst);
  EXPECT_FALSE(IsWindow(e.Window));
  EXPECT_FALSE(IsWindow(tips));
  EXPECT_TRUE(IsWindow(e.Parent));
}

TEST_F(EditorOnDesktop, BankDialogChoosesABankAndEndsWhenTheHostCloses) {
  PluginInstance inst(Env.Load());
  inst.Start();
  OpenedEditor e = Open(inst);
  ASSERT_NE(e.Window, nullptr);
  HWND change = e.Get(WC_BUTTONW, L"Change");
  auto openDialog = [&] {
    PostMessageW(change, BM_CLICK, 0, 0);  // the click returns when the dialog does
    HWND dialog = nullptr;
    WaitFor([&] { return (dialog = ProcessWindow(L"#32770", L"Open SoundFont")) != nullptr; });
    return dialog;
  };
  auto fileField = [](HWND dialog) { return Child(dialog, WC_EDITW); };

  // The system's file dialog, owned by the host's window (which it keeps
  // disabled), in the bank's folder with its name preset, for SoundFonts.
  HWND dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), e.Parent);
  EXPECT_FALSE(IsWindowEnabled(e.Parent));
  ASSERT_TRUE(WaitFor([&] { return fileField(dialog) && TextOf(fileField(dialog)) == L"a.sf2"; }));
  EXPECT_NE(Child(dialog, WC_COMBOBOXW, L"Bänke"), nullptr);
  EXPECT_NE(Child(dialog, WC_COMBOBOXW, L"SoundFonts"), nullptr);
  SetWindowTextW(fileField(dialog), Widen(BankB).c_str());
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(StoredBecomes("Default SoundFont", "sz:" + BankB));
  EXPECT_TRUE(WaitFor([&] { return TextOf(e.Get(WC_STATICW, Widen(BankB))) == Widen(BankB); }));
  EXPECT_TRUE(WaitFor([&] { return CellText(e.Grid(), 0, 2) == "Beta Piano"; }));
  EXPECT_EQ(ChunkFields(inst)[2], BankB);
  EXPECT_TRUE(IsWindowEnabled(e.Parent));

  // The host closes the editor while the dialog waits: the dialog ends as
  // cancelled and nothing changes. (Wine's file dialog takes the close from
  // its queue only when it has settled, up to 2 s after it opened.)
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  Close(inst);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) && !IsWindow(e.Window); }));
  EXPECT_TRUE(IsWindowEnabled(e.Parent));
  EXPECT_EQ(Stored("Default SoundFont"), "sz:" + BankB);

  // A file that is no bank: the bank reader's error box belongs to the
  // host's window too; the host closes the editor while it waits, and the
  // bank change still ends as it would have.
  e = Open(inst);
  ASSERT_NE(e.Window, nullptr);
  change = e.Get(WC_BUTTONW, L"Change");
  const std::string junk = PathOf(Banks / "junk.sf2");
  std::ofstream(fs::path(Widen(junk))) << "not a bank";
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitFor([&] { return fileField(dialog) != nullptr; }));
  SetWindowTextW(fileField(dialog), Widen(junk).c_str());
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr))
      if (w != dialog && GetWindow(w, GW_OWNER) == e.Parent && IsWindowVisible(w)) return (box = w) != nullptr;
    return false;
  }));
  Close(inst);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(box) && !IsWindow(e.Window); }));
  EXPECT_TRUE(StoredBecomes("Default SoundFont", "sz:" + junk));

  // And the instance itself goes while the dialog waits.
  e = Open(inst);
  ASSERT_NE(e.Window, nullptr);
  change = e.Get(WC_BUTTONW, L"Change");
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  Ui->Run([&] { inst.Close(); });
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog) && !IsWindow(e.Window); }));
  EXPECT_EQ(Stored("Default SoundFont"), "sz:" + junk);
}

TEST_F(EditorOnDesktop, TwoInstancesAnswerTheirOwnControls) {
  PluginInstance a(Env.Load()), b(Env.Load());
  a.Start();
  b.Start();
  AudioThread audio({&a, &b});
  audio.Send(0, Notes(0, {60}));
  audio.Send(1, Notes(0, {62}));
  OpenedEditor ea = Open(a, 0);
  OpenedEditor eb = Open(b, 340);
  ASSERT_NE(ea.Window, nullptr);
  ASSERT_NE(eb.Window, nullptr);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) > 0.0f && audio.Peak(1) > 0.0f; }));
  EXPECT_TRUE(WaitFor([&] { return CellText(ea.Grid(), 0, 1) == "|" && CellText(eb.Grid(), 0, 1) == "|"; }));
  // B's reset silences B only.
  SendMessageW(eb.Get(WC_BUTTONW, L"Reset"), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(1) == 0.0f; }));
  EXPECT_GT(audio.Peak(0), 0.0f);
  // Each switches its own page.
  RECT tab{};
  SendMessageW(ea.Tabs(), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  ClickIn(ea.Tabs(), (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(ea.Get(WC_BUTTONW, L"Reverb")); }));
  EXPECT_FALSE(IsWindowVisible(eb.Get(WC_BUTTONW, L"Reverb")));
  EXPECT_EQ(SendMessageW(eb.Tabs(), TCM_GETCURSEL, 0, 0), 0);
  SendMessageW(ea.Get(WC_BUTTONW, L"Reset"), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) == 0.0f; }));
  Close(a);
  EXPECT_TRUE(IsWindow(eb.Window));
  Close(b);
}

TEST_F(EditorOnDesktop, AHandlerThatThrowsIsReportedAndTheWindowGoesOn) {
  // The first Reset throws in its handler, inside the window's procedure
  // on the host's thread.
  _putenv_s("VSTKLM_FAULT", "window");
  PluginInstance inst(Env.Load());
  _putenv_s("VSTKLM_FAULT", "");
  ASSERT_NE(inst.Effect(), nullptr);
  inst.Start();
  AudioThread audio({&inst});
  audio.Send(0, Notes(0, {60}));
  OpenedEditor e = Open(inst);
  ASSERT_NE(e.Window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return audio.Peak(0) > 0.0f; }));
  HWND reset = e.Get(WC_BUTTONW, L"Reset");
  SendMessageW(reset, BM_CLICK, 0, 0);
  auto logged = [&](const std::string& line) {
    std::vector<std::string> log = Env.LogLines();
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(WaitFor([&] { return logged("Entry: editor window thread"); }));
  EXPECT_TRUE(logged("Message: injected fault: editor window handler"));
  // The crash box comes up on a thread of the reporter's, not the host's.
  HWND box = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (box = ProcessWindow(L"#32770", L"VSTKLM crash report")) != nullptr; }));
  if (box) {
    EXPECT_NE(GetWindowThreadProcessId(box, nullptr), Ui->ThreadId());
    PostMessageW(box, WM_COMMAND, IDNO, 0);
  }
  EXPECT_GT(audio.Peak(0), 0.0f);  // the failed Reset did nothing

  // The window goes on taking input, and its Reset now works.
  HWND tabs = e.Tabs();
  RECT tab{};
  SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  ClickIn(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(e.Get(WC_BUTTONW, L"Reverb")); }));
  SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab));
  ClickIn(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(reset); }));
  SendMessageW(reset, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return audio.Peak(0) == 0.0f; }));
  EXPECT_TRUE(IsWindow(e.Window));
  Close(inst);
}

TEST_F(EditorOnDesktop, FiftyOpensAndClosesWhileRenderingLeaveNoWindowBehind) {
  PluginInstance inst(Env.Load());
  inst.Start();
  AudioThread audio({&inst});
  audio.Send(0, Notes(0, {60, 64}));
  HWND parent = Ui->MakeWindow(0, 0, 320, 435);
  const int windows = Ui->WindowCount();
  for (int i = 0; i < 50; ++i) {
    Ui->Run([&] { inst.Dispatch(vst2::effEditOpen, 0, 0, parent); });
    if (i % 10 == 0) {
      HWND editor = FindWindowExW(parent, nullptr, kEditorClass, nullptr);
      ASSERT_NE(editor, nullptr);
      EXPECT_TRUE(WaitFor([&] { return CellText(Child(editor, WC_LISTVIEWW), 0, 1) == "||"; }));
    }
    Close(inst);
  }
  EXPECT_EQ(Ui->WindowCount(), windows);
  EXPECT_GT(audio.Blocks(), 0);
  for (const std::string& line : Env.LogLines())
    EXPECT_EQ(line.find("could not be created"), std::string::npos) << line;
}

TEST_F(EditorOnDesktop, HostThatEndsThingsInAnyOrderIsNotBroughtDown) {
  // The host's window goes first, then the editor is closed; the next one
  // opens as usual.
  auto inst = std::make_unique<PluginInstance>(Env.Load());
  inst->Start();
  OpenedEditor e = Open(*inst);
  ASSERT_NE(e.Window, nullptr);
  Ui->Run([&] { DestroyWindow(e.Parent); });
  EXPECT_FALSE(IsWindow(e.Window));
  Close(*inst);
  e = Open(*inst);
  ASSERT_NE(e.Window, nullptr);
  // The instance goes with its editor open, on the host's thread.
  Ui->Run([&] { inst.reset(); });
  EXPECT_FALSE(IsWindow(e.Window));
  // And from another thread of the host while its window thread runs.
  inst = std::make_unique<PluginInstance>(Env.Load());
  e = Open(*inst);
  ASSERT_NE(e.Window, nullptr);
  inst.reset();
  EXPECT_FALSE(IsWindow(e.Window));
  EXPECT_TRUE(IsWindow(e.Parent));
}

vst2::intptr BareHostCallback(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

TEST_F(EditorOnDesktop, LibraryUnloadedWithTheEditorOpen) {
  // A host that unloads the library with an instance and its editor still
  // open, from the editor's own thread and from another: the editor's
  // window goes, and the host's window keeps working.
  for (bool fromWindowThread : {true, false}) {
    SCOPED_TRACE(fromWindowThread ? "unloaded on the window's thread" : "unloaded on another thread");
    auto library = std::make_unique<host::PluginLibrary>(Env.LibPath);
    vst2::AEffect* fx = library->Entry()(&BareHostCallback);
    ASSERT_NE(fx, nullptr);
    HWND parent = Ui->MakeWindow(0, 0, 320, 435);
    Ui->Run([&] { fx->dispatcher(fx, vst2::effEditOpen, 0, 0, parent, 0.0f); });
    HWND editor = FindWindowExW(parent, nullptr, kEditorClass, nullptr);
    ASSERT_NE(editor, nullptr);
    HWND grid = Child(editor, WC_LISTVIEWW);
    if (fromWindowThread) Ui->Run([&] { library.reset(); });
    else library.reset();
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(editor) && !IsWindow(grid); }));
    // Input and drawing over the place the editor had.
    ClickIn(parent, 100, 300);
    Ui->Run([&] { RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Ui->Run([&] { DestroyWindow(parent); });
  }
}

/// The editor on a desktop of 144 pixels per inch. Wine reads the density
/// when a process starts, so the test runs itself again in a process of its
/// own after the desktop's setting is changed.
TEST_F(EditorOnDesktop, SizeAndControlsFollowTheDesktopsDensity) {
  using DpiForSystem = UINT(WINAPI*)();
  const auto dpiForSystem = reinterpret_cast<DpiForSystem>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
  if (!dpiForSystem) GTEST_SKIP() << "the system tells no density";
  if (dpiForSystem() != 144) {
    if (GetEnvironmentVariableW(L"VSTKLM_DPI_RUN", nullptr, 0) != 0) GTEST_FAIL() << "the density did not change";
    if (!UnderWine()) GTEST_SKIP() << "changes the desktop's density only under Wine";
    HKEY desktop = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before, type = 0;
    const bool had = RegQueryValueExW(desktop, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&before),
                                      &size) == ERROR_SUCCESS;
    const DWORD dpi = 144;
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableW(L"VSTKLM_DPI_RUN", L"1");
    int code = -1;
    const std::string out = win::RunAndCapture(
        L"\"" + std::wstring(self) + L"\" --gtest_filter=EditorOnDesktop.SizeAndControlsFollowTheDesktopsDensity",
        &code);
    SetEnvironmentVariableW(L"VSTKLM_DPI_RUN", nullptr);
    if (had) RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before);
    else RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);
    EXPECT_EQ(code, 0) << out;
    return;
  }
  PluginInstance inst(Env.Load());
  vst2::ERect* rect = nullptr;
  inst.Dispatch(vst2::effEditGetRect, 0, 0, &rect);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right, 480);
  EXPECT_EQ(rect->bottom, 652);
  OpenedEditor e = Open(inst);
  ASSERT_EQ(e.Layout.PixelsPerInch, 144.0);
  ExpectLaidOut(e);
  // The controls answer at this size as well.
  RECT tab{};
  SendMessageW(e.Tabs(), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  ClickIn(e.Tabs(), (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  HWND loudness = e.Get(WC_BUTTONW, L"Loudness");
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(loudness); }));
  SendMessageW(loudness, BM_CLICK, 0, 0);
  ClickIn(e.Window, e.Layout.SpinUp.CenterX(), e.Layout.SpinUp.CenterY());
  EXPECT_TRUE(StoredBecomes("Loudness", "dword:2"));
  Close(inst);
}

}  // namespace
}  // namespace vstklm::testing
