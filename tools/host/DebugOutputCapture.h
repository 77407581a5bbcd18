// What a Windows host sees of a plug-in's debugger output: every text this
// process sends with OutputDebugString, caught in-process as a debugger
// would catch it (the call reports its text as a first-chance exception,
// which a vectored handler may take). Used by the tests and the renderer.
#pragma once

#include "platform/windows/Win32.h"
#include "platform/windows/WideText.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

namespace vstklm::host {

/// The debugger output of this process, split into lines. The handler is
/// installed the first time `Instance` is called.
class DebugOutputCapture {
public:
  static DebugOutputCapture& Instance() {
    static DebugOutputCapture capture;
    return capture;
  }
  /// The number of whole lines caught so far.
  size_t LineCount() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Lines.size();
  }
  /// The whole lines caught from line `first` on, without their line feeds.
  std::vector<std::string> LinesFrom(size_t first) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (first >= Lines.size()) return {};
    return std::vector<std::string>(Lines.begin() + static_cast<std::ptrdiff_t>(first), Lines.end());
  }

private:
  DebugOutputCapture() { AddVectoredExceptionHandler(1, &DebugOutputCapture::Handler); }

  static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    constexpr DWORD kAnsiText = 0x40010006;  // DBG_PRINTEXCEPTION_C
    constexpr DWORD kWideText = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C
    if ((r->ExceptionCode != kAnsiText && r->ExceptionCode != kWideText) || r->NumberParameters < 2)
      return EXCEPTION_CONTINUE_SEARCH;
    const size_t length = static_cast<size_t>(r->ExceptionInformation[0]);
    std::string text;
    if (r->ExceptionCode == kWideText) {
      const auto* w = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
      text = win32::Narrow(w, w ? wcsnlen(w, length) : 0);
    } else {
      const auto* a = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
      // The system converts wide texts to the ANSI code page on the way.
      std::wstring wide;
      if (a) {
        const int len = static_cast<int>(strnlen(a, length));
        int n = MultiByteToWideChar(CP_ACP, 0, a, len, nullptr, 0);
        wide.resize(static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) MultiByteToWideChar(CP_ACP, 0, a, len, wide.data(), n);
      }
      text = win32::Narrow(wide);
    }
    Instance().Add(text);
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  void Add(const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex);
    Pending += text;
    for (size_t cut; (cut = Pending.find('\n')) != std::string::npos;) {
      Lines.push_back(Pending.substr(0, cut));
      Pending.erase(0, cut + 1);
    }
  }

  std::mutex Mutex;
  std::string Pending;
  std::vector<std::string> Lines;
};

}  // namespace vstklm::host
