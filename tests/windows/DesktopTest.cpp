// What needs a desktop (under Wine: an X server such as Xvfb): real message
// boxes, answered here by a watcher thread as a user would answer them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
/// and presses its OK button.
SeenBox AnswerNextBox() {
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
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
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

}  // namespace
}  // namespace vstklm::testing
