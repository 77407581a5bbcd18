// The platform seam on Windows: the Win32 services behind each operation,
// with texts converted between UTF-8 and UTF-16 at this boundary.

#include "platform/windows/Win32.h"
// (after Win32.h, which keeps the seam's names from being renamed)
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <charconv>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/DialogOwner.h"
#include "platform/windows/StackWalk.h"
#include "platform/windows/WideText.h"

namespace vstklm {

namespace {

using win32::Narrow;
using win32::Widen;

/// The module that holds this code: the plug-in DLL when linked into it.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Widen(path).c_str());
}

std::string ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  // Without CSIDL_FLAG_CREATE: the folder is named, not created.
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
    return std::string();
  return Narrow(buffer, std::wcslen(buffer));
}

constexpr const wchar_t* SettingsKey = L"Software\\VSTKLM";

/// The settings stored as 32-bit integers ("Default SoundFont" and any
/// other value is text). Their texts are written as REG_DWORD when they are
/// whole numbers in range.
bool IsNumberSetting(const std::string& name) {
  return SameFileNameIgnoringCase(name, "Loudness") || SameFileNameIgnoringCase(name, "Reverb mode");
}

std::optional<int32_t> WholeNumber(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

/// What a message box that could not be shown (no desktop) answers: the
/// choice that changes nothing.
int UnshownAnswer(unsigned flags) {
  switch (flags & 0xFu) {
    case MbOkCancel:
      return IdCancel;
    case MbYesNo:
      return IdNo;
    default:
      return IdOk;
  }
}

/// A Win32 manual-reset event.
class WindowsEvent final : public ManualResetEvent {
public:
  explicit WindowsEvent(bool signalled)
      : Handle(CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr)) {}
  ~WindowsEvent() override {
    if (Handle) CloseHandle(Handle);
  }
  WindowsEvent(const WindowsEvent&) = delete;
  WindowsEvent& operator=(const WindowsEvent&) = delete;
  void Set() override {
    if (Handle) SetEvent(Handle);
  }
  void Reset() override {
    if (Handle) ResetEvent(Handle);
  }
  bool Wait(int timeoutMs) override {
    if (!Handle) return false;
    DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(Handle, limit) == WAIT_OBJECT_0;
  }

private:
  HANDLE Handle;
};

/// The Win32 services.
class WindowsPlatform final : public Platform {
public:
  std::string ModulePath() override {
    HMODULE module = ThisModule();
    if (!module) return std::string();
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::string();
      if (n < buffer.size()) return Narrow(buffer.data(), n);
      if (buffer.size() >= 32768) return std::string();
      buffer.resize(buffer.size() * 2);
    }
  }

  std::vector<uint8_t> VersionResource() override {
    HMODULE module = ThisModule();
    // Resource type 16 is RT_VERSION; the version block has identifier 1.
    HRSRC info = module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)) : nullptr;
    if (!info) return {};
    HGLOBAL loaded = LoadResource(module, info);
    DWORD size = SizeofResource(module, info);
    const uint8_t* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!data || size == 0) return {};
    return std::vector<uint8_t>(data, data + size);
  }

  std::string AppDataFolder() override { return ShellFolder(CSIDL_APPDATA); }
  std::string DocumentsFolder() override { return ShellFolder(CSIDL_PERSONAL); }

  bool FileExists(const std::string& path) override {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool DirectoryExists(const std::string& path) override {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool CreateDirectory(const std::string& path) override {
    return !path.empty() && CreateDirectoryW(Widen(path).c_str(), nullptr) != 0;
  }
  std::string ExpandFullPath(const std::string& path) override {
    if (path.empty()) return std::string();
    std::wstring wide = Widen(path);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> buffer(n);
    DWORD written = GetFullPathNameW(wide.c_str(), n, buffer.data(), nullptr);
    if (written == 0 || written >= n) return path;
    return Narrow(buffer.data(), written);
  }
  char PathSeparator() override { return '\\'; }
  bool SameFileName(const std::string& a, const std::string& b) override {
    std::wstring x = Widen(a), y = Widen(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
  }

  std::optional<std::string> ReadSetting(const std::string& name) override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return std::nullopt;
    std::optional<std::string> result = QueryValue(key, Widen(name));
    RegCloseKey(key);
    return result;
  }

  bool WriteSetting(const std::string& name, const std::string& value) override {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    LONG status;
    std::optional<int32_t> number = IsNumberSetting(name) ? WholeNumber(value) : std::nullopt;
    if (number) {
      const DWORD bits = static_cast<DWORD>(*number);
      status = RegSetValueExW(key, Widen(name).c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&bits), sizeof bits);
    } else {
      std::wstring wide = Widen(value);
      DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
      status = RegSetValueExW(key, Widen(name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(wide.c_str()), bytes);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  std::unique_ptr<ManualResetEvent> CreateManualResetEvent(bool signalled) override {
    return std::make_unique<WindowsEvent>(signalled);
  }

  void DebugOutput(const std::string& text) override {
    // Debuggers take a text of at most about 4 KB at a time: a longer one
    // (a crash report) goes in pieces that end at line breaks.
    constexpr size_t kPiece = 4000;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.size();
      if (end - at > kPiece) {
        size_t cut = text.rfind('\n', at + kPiece - 1);
        end = cut != std::string::npos && cut >= at ? cut + 1 : at + kPiece;
      }
      OutputDebugStringW(Widen(text.substr(at, end - at)).c_str());
      at = end;
    }
  }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    int answer = MessageBoxW(win32::DialogOwner(), Widen(text).c_str(), Widen(caption).c_str(), flags);
    if (answer > 0) return answer;
    // No desktop to show it on (a service, a test run): the text goes to
    // the log instead, as on Linux.
    DebugOutput("MessageBox: " + caption + ": " + text + "\n");
    return UnshownAnswer(flags);
  }

  std::optional<std::string> OpenFileDialog(const std::string& title,
                                            const std::string& initialFolder) override {
    // The file name field starts empty for a folder, or holds the file
    // name when a file path is given (its folder is then the start).
    std::wstring folder = Widen(initialFolder);
    std::vector<wchar_t> file(32768, L'\0');
    if (!initialFolder.empty() && !DirectoryExists(initialFolder)) {
      size_t slash = folder.find_last_of(L"\\/");
      std::wstring name = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
      folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
      if (name.size() < file.size()) name.copy(file.data(), name.size());
      if (!folder.empty() && !DirectoryExists(Narrow(folder))) folder.clear();
    }
    std::wstring wideTitle = Widen(title);
    static const wchar_t filter[] = L"SoundFonts\0*.sf2\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win32::DialogOwner();
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = wideTitle.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return std::nullopt;
    return Narrow(file.data(), std::wcslen(file.data()));
  }

  std::string ToHostText(const std::string& utf8) override {
    std::wstring wide = Widen(utf8);
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
  }
  bool HostTextIsUtf8() override { return GetACP() == CP_UTF8; }

  void CaptureStack(StackTrace& trace) noexcept override {
    CONTEXT context;
    RtlCaptureContext(&context);
    WalkStackFrom(context, trace);
    // Not this function itself.
    if (trace.Count > 0) {
      for (uint32_t i = 1; i < trace.Count; ++i) trace.Frames[i - 1] = trace.Frames[i];
      --trace.Count;
    }
  }

  std::vector<StackFrameText> DescribeStack(const StackTrace& trace) override {
    return DescribeStackFrames(trace);
  }

  bool ShowCrashReport(const std::string& summary, const std::string& details) override {
    // The thread is announced before the flag is looked at: a cancel that
    // comes after the look then finds the thread and answers its box.
    DialogThread.store(GetCurrentThreadId());
    if (CrashDialogsCancelled.load()) {
      DialogThread.store(0);
      return false;
    }
    int answer = MessageBoxW(nullptr, Widen(CrashDialogText(summary, details)).c_str(),
                             L"VSTKLM crash report",
                             MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
    DialogThread.store(0);
    // Without a desktop nothing was shown: the report is in the log and
    // its file already.
    return answer == IDYES && !CrashDialogsCancelled.load();
  }

  bool OpenUrl(const std::string& url) override {
    // The URL goes to the handler registered for its scheme (the mail
    // program for mailto:) as it stands.
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
  }

  size_t UrlLengthLimit() override { return kShellUrlLimit; }

  void SetCrashDialogsCancelled(bool cancelled) override {
    CrashDialogsCancelled.store(cancelled);
    if (!cancelled) return;
    // An open box is answered No; one about to open is waited for a moment.
    for (int tries = 0; tries < 100; ++tries) {
      DWORD thread = DialogThread.load();
      if (thread == 0) return;
      EnumThreadWindows(thread, &AnswerNo, 0);
      Sleep(20);
    }
  }

  void SetBusyCursor(bool busy) override {
    // Only a thread with windows has a cursor to show. Others (the
    // processing thread loading a preset's samples) are left alone, which
    // also keeps them from being made window threads by the call.
    if (!IsGUIThread(FALSE)) return;
    // Nested busy spans show the wait cursor once; the end of the outermost
    // brings back the cursor that was there before.
    thread_local int depth = 0;
    thread_local HCURSOR before = nullptr;
    // 32514 is IDC_WAIT, 32512 IDC_ARROW (spelled as numbers because the
    // IDC_ names follow the UNICODE setting of the includer).
    if (busy) {
      if (depth++ == 0) before = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    } else if (depth > 0 && --depth == 0) {
      SetCursor(before ? before : LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    }
  }

private:
  /// URLs longer than this are not opened by the shell on every system.
  static constexpr size_t kShellUrlLimit = 2000;

  static BOOL CALLBACK AnswerNo(HWND window, LPARAM) {
    PostMessageW(window, WM_COMMAND, IDNO, 0);
    return TRUE;
  }

  std::atomic<bool> CrashDialogsCancelled{false};
  /// The thread showing a crash dialog; 0 when none is open.
  std::atomic<DWORD> DialogThread{0};

  /// A text value as written, or a number stored as a DWORD in decimal.
  static std::optional<std::string> QueryValue(HKEY key, const std::wstring& name) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    if (type == REG_DWORD && bytes == sizeof(DWORD)) {
      DWORD number = 0;
      if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number),
                           &bytes) != ERROR_SUCCESS)
        return std::nullopt;
      return std::to_string(static_cast<int32_t>(number));
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // The value may lack its terminator; one spare unit makes room for it.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
      return std::nullopt;
    size_t units = size / sizeof(wchar_t);
    while (units > 0 && buffer[units - 1] == L'\0') --units;
    return Narrow(buffer.data(), units);
  }
};

}  // namespace

Platform& NativePlatform() {
  // Constructed on first use, which is during the library's start-up, so it
  // is destroyed only after the library's end (and its last log line) ran.
  // A plain static also leaves nothing behind when the library is unloaded.
  static WindowsPlatform platform;
  return platform;
}

}  // namespace vstklm
