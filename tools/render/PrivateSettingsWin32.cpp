// The private settings of one render on Windows. The plug-in reads its bank
// from HKEY_CURRENT_USER\Software\VSTKLM; for the render this process's view
// of HKEY_CURRENT_USER is redirected to a temporary key of its own
// (RegOverridePredefKey), so the user's settings are neither read nor
// written, and the redirection and the key go away afterwards.
#include "platform/windows/Win32.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <cwchar>

#include "platform/windows/WideText.h"
#include "tools/host/DebugOutputCapture.h"
#include "tools/render/PrivateSettings.h"

namespace vstklm::render {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* SettingsKey = L"Software\\VSTKLM";

/// The name of this run's temporary key below HKEY_CURRENT_USER.
std::wstring PrivateKeyName() {
  return L"Software\\VSTKLM-render-" + std::to_wstring(GetCurrentProcessId());
}

}  // namespace

PrivateSettings::PrivateSettings(const std::string& bankPath) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec) /
                 ("vstklm-render-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount64()));
  if (ec || !fs::create_directories(dir, ec))
    throw std::runtime_error("cannot create a temporary folder for the render");
  Dir = dir.string();
  FirstLogLine = host::DebugOutputCapture::Instance().LineCount();

  HKEY root = nullptr, key = nullptr;
  const std::wstring name = PrivateKeyName();
  bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &root, nullptr) == ERROR_SUCCESS;
  ok = ok && RegOverridePredefKey(HKEY_CURRENT_USER, root) == ERROR_SUCCESS;
  if (root) RegCloseKey(root);
  if (ok) {
    std::wstring value = win32::Widen(bankPath);
    ok = RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                         nullptr) == ERROR_SUCCESS &&
         RegSetValueExW(key, L"Default SoundFont", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
  }
  if (!ok) {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, name.c_str());
    fs::remove_all(Dir, ec);
    throw std::runtime_error("cannot set up the private settings of the render");
  }
}

PrivateSettings::~PrivateSettings() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, PrivateKeyName().c_str());
  std::error_code ec;
  fs::remove_all(Dir, ec);
}

void PrivateSettings::SetEnv(const char*, const std::string*) {}

std::vector<std::string> PrivateSettings::MessageBoxTexts() const {
  std::vector<std::string> out;
  const std::string prefix = "MessageBox: ";
  for (const std::string& line : host::DebugOutputCapture::Instance().LinesFrom(FirstLogLine))
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

std::string UserDefaultBank() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  wchar_t buffer[32768] = {};
  DWORD bytes = sizeof buffer - sizeof(wchar_t), type = 0;
  std::string out;
  if (RegQueryValueExW(key, L"Default SoundFont", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ))
    out = win32::Narrow(buffer, wcslen(buffer));
  RegCloseKey(key);
  return out;
}

}  // namespace vstklm::render
