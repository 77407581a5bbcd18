// Helpers for tests that load the plug-in DLL under Windows (or Wine): the
// debugger output of this process caught as text, the settings key in the
// registry, and the user's folders.
#pragma once

#include "platform/windows/Win32.h"
// (after Win32.h, which keeps the seam's names from being renamed)
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/WideText.h"
#include "tools/host/DebugOutputCapture.h"

namespace vstklm::testing::win {

using win32::Narrow;
using win32::Widen;

using host::DebugOutputCapture;

constexpr const wchar_t* kSettingsKey = L"Software\\VSTKLM";

/// Removes the instrument's settings key with every value in it.
inline void ClearSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey); }

/// Stores a text value under the settings key.
inline bool WriteTextSetting(const std::string& name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  std::wstring w = Widen(value);
  LONG status = RegSetValueExW(key, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                               static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

/// Stores a 32-bit integer value under the settings key.
inline bool WriteNumberSetting(const std::string& name, int32_t value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD bits = static_cast<DWORD>(value);
  LONG status = RegSetValueExW(key, Widen(name).c_str(), 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&bits), sizeof bits);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

/// One stored value: its registry type and its content as text (a number
/// in decimal for REG_DWORD).
struct StoredValue {
  DWORD Type = REG_NONE;
  std::string Text;
};

inline std::optional<StoredValue> ReadSetting(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring wname = Widen(name);
  DWORD type = 0, bytes = 0;
  std::optional<StoredValue> out;
  if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
    std::vector<BYTE> data(bytes + sizeof(wchar_t), 0);
    if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, data.data(), &bytes) == ERROR_SUCCESS) {
      StoredValue v;
      v.Type = type;
      if (type == REG_DWORD && bytes == sizeof(DWORD)) {
        DWORD bits = 0;
        std::memcpy(&bits, data.data(), sizeof bits);
        v.Text = std::to_string(static_cast<int32_t>(bits));
      } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const auto* w = reinterpret_cast<const wchar_t*>(data.data());
        v.Text = Narrow(w, wcsnlen(w, bytes / sizeof(wchar_t)));
      }
      out = v;
    }
  }
  RegCloseKey(key);
  return out;
}

/// Runs a command line (a Windows program, or under Wine also a Unix
/// program by its full path) and answers what it printed, stdout and stderr
/// together; `exitCode` gets its exit code (-1 when it did not start or
/// did not end within 30 s, or when Wine gave no handle to wait on, as for
/// a Unix program).
inline std::string RunAndCapture(const std::wstring& commandLine, int* exitCode = nullptr) {
  if (exitCode) *exitCode = -1;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "<no pipe>";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring command = commandLine;
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &si, &pi);
  CloseHandle(writeEnd);
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(readEnd);
  if (!started) return "<did not start: " + Narrow(commandLine) + ">";
  if (pi.hProcess && WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0 && exitCode) {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    *exitCode = static_cast<int>(code);
  }
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  return out;
}

/// What `reg query` (the program behind `wine reg query`) prints for `key`.
inline std::string RegQuery(const std::wstring& key) { return RunAndCapture(L"reg.exe query \"" + key + L"\""); }

/// A shell folder of the current user (CSIDL_APPDATA, CSIDL_PERSONAL).
inline std::string ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::string();
  return Narrow(buffer, wcslen(buffer));
}

}  // namespace vstklm::testing::win
