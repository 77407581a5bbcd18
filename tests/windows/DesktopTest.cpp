// What needs a desktop (under Wine: an X server such as Xvfb): real message
// boxes, answered here by a watcher thread as a user would answer them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>
#include <memory>
#include <thread>

#include "platform/Platform.h"
#include "soundfont/Sf2Riff.h"
#include "tests/windows/WindowsTestSupport.h"

namespace vstklm::testing {
namespace {

/// What the watcher saw of the box it answered.
struct SeenBox {
  std::wstring Caption;
  std::wstring Text;
  bool ErrorIcon = false;
};

/// Waits up to 10 s for a message box of this process, notes what it shows
/// and presses `button` (none when 0).
SeenBox AnswerNextBox(int button = IDOK) {
  SeenBox seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const HICON errorIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32513));  // IDI_HAND
  while (std::chrono::steady_clock::now() < until) {
    HWND box = FindWindowW(L"#32770", nullptr);
    if (box) {
      DWORD pid = 0;
      GetWindowThreadProcessId(box, &pid);
      if (pid == GetCurrentProcessId()) {
        wchar_t text[512] = {};
        GetWindowTextW(box, text, 512);
        seen.Caption = text;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          wchar_t cls[64] = {};
          GetClassNameW(child, cls, 64);
          if (std::wstring(cls) != L"Static") continue;
          if (HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)))
            seen.ErrorIcon = seen.ErrorIcon || icon == errorIcon;
          GetWindowTextW(child, text, 512);
          if (text[0]) seen.Text = text;
          if (wcslen(text) >= 511) {  // a long text: read it whole
            std::wstring whole(static_cast<size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
            GetWindowTextW(child, whole.data(), static_cast<int>(whole.size()));
            whole.resize(wcslen(whole.c_str()));
            seen.Text = whole;
          }
        }
        if (button) PostMessageW(box, WM_COMMAND, button, 0);
        return seen;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return seen;
}

TEST(WindowsDesktop, TheBankReadersErrorIsARealBoxWithTheErrorIcon) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no desktop";
  SetPlatform(nullptr);
  win::DebugOutputCapture& capture = win::DebugOutputCapture::Instance();
  const size_t first = capture.LineCount();
  SeenBox seen;
  std::thread watcher([&] { seen = AnswerNextBox(); });
  TSf2Riff bank("C:\\Banks\\piano.sf3");  // not a bank name: one error box
  watcher.join();
  EXPECT_EQ(bank.FileType, 255);
  EXPECT_EQ(seen.Text, L"Unknown file format: C:\\Banks\\piano.sf3");
  EXPECT_TRUE(seen.ErrorIcon);
  // A plain message box shows no icon.
  std::thread plainWatcher([&] { seen = AnswerNextBox(); });
  EXPECT_EQ(Sys().MessageBox("SF2: No sm24 sub-chunk!!!", "VSTKLM", MbOk), IdOk);
  plainWatcher.join();
  EXPECT_EQ(seen.Caption, L"VSTKLM");
  EXPECT_EQ(seen.Text, L"SF2: No sm24 sub-chunk!!!");
  EXPECT_FALSE(seen.ErrorIcon);
  // They were shown, so neither went to the log.
  for (const std::string& line : capture.LinesFrom(first)) EXPECT_EQ(line.rfind("MessageBox:", 0), std::string::npos);
}

TEST(WindowsDesktop, TheCrashReportIsABoxWhoseYesSendsAndThatAStopCloses) {
  if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "no desktop";
  SetPlatform(nullptr);
  Platform& sys = Sys();
  std::string details = "VSTKLM crash report\n\nException: std::bad_alloc\n";
  for (int i = 0; i < 40; ++i) details += "  #" + std::to_string(i) + "  VSTKLM.dll+0x10\n";
  SeenBox seen;
  std::thread yes([&] { seen = AnswerNextBox(IDYES); });
  EXPECT_TRUE(sys.ShowCrashReport("VSTKLM met an internal error. Send it by e-mail?", details));
  yes.join();
  EXPECT_EQ(seen.Caption, L"VSTKLM crash report");
  EXPECT_TRUE(seen.ErrorIcon);
  EXPECT_EQ(seen.Text.rfind(L"VSTKLM met an internal error. Send it by e-mail?", 0), 0u);
  EXPECT_NE(seen.Text.find(L"Exception: std::bad_alloc"), std::wstring::npos);
  EXPECT_EQ(seen.Text.find(L"#35"), std::wstring::npos);  // the head of the report only
  std::thread no([&] { AnswerNextBox(IDNO); });
  EXPECT_FALSE(sys.ShowCrashReport("s", details));
  no.join();

  // The library going away closes an open box, and later ones at once.
  std::thread stop([&] {
    AnswerNextBox(0);
    sys.SetCrashDialogsCancelled(true);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sys.ShowCrashReport("s", details));
  stop.join();
  EXPECT_FALSE(sys.ShowCrashReport("s", details));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  sys.SetCrashDialogsCancelled(false);
}

}  // namespace
}  // namespace vstklm::testing
