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

/// A shell folder of the current user (CSIDL_APPDATA, CSIDL_PERSONAL).
inline std::string ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::string();
  return Narrow(buffer, wcslen(buffer));
}

}  // namespace vstklm::testing::win
