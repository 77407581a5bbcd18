// A platform for tests that records message boxes, log lines and busy
// cursor changes instead of showing them, and answers the file dialog with
// what the test set. Files and paths behave as on the machine; settings live
// in memory; the library path, version resource and special folders are
// whatever the test puts in the fields below.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vstklm::testing {

/// One recorded message box.
struct RecordedBox {
  std::string Text;
  std::string Caption;
  unsigned Flags;
  bool IsError() const { return (Flags & 0xF0u) == MbIconError; }
};

class RecordingPlatform : public Platform {
public:
  std::string ModulePath() override { return Module; }
  std::vector<uint8_t> VersionResource() override { return Version; }
  std::string AppDataFolder() override { return AppData; }
  std::string DocumentsFolder() override { return Documents; }
  bool FileExists(const std::string& p) override {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
  }
  bool DirectoryExists(const std::string& p) override {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
  }
  bool CreateDirectory(const std::string& p) override {
    std::error_code ec;
    return std::filesystem::create_directory(p, ec);
  }
  std::string ExpandFullPath(const std::string& p) override {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(p, ec);
    return ec ? p : full.lexically_normal().string();
  }
  char PathSeparator() override { return static_cast<char>(std::filesystem::path::preferred_separator); }
  std::optional<std::string> ReadSetting(const std::string& name) override {
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Settings.find(name);
    if (it == Settings.end()) return std::nullopt;
    return it->second;
  }
  bool WriteSetting(const std::string& name, const std::string& value) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Settings[name] = value;
    return true;
  }
  std::unique_ptr<ManualResetEvent> CreateManualResetEvent(bool signalled) override {
    return NativePlatform().CreateManualResetEvent(signalled);
  }
  /// Records one log line, without its line feed.
  void DebugOutput(const std::string& text) override {
    std::lock_guard<std::mutex> lock(Mutex);
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    Log.push_back(line);
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Boxes.push_back({text, caption, flags});
    return IdOk;
  }
  std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> lock(Mutex);
    ++DialogCalls;
    return DialogAnswer;
  }
  void SetBusyCursor(bool busy) override {
    std::lock_guard<std::mutex> lock(Mutex);
    (busy ? BusyOn : BusyOff) += 1;
  }
  /// Records the crash dialog's texts; answers `SendCrashReports`.
  bool ShowCrashReport(const std::string& summary, const std::string& details) override {
    std::lock_guard<std::mutex> lock(Mutex);
    CrashDialogs.push_back({summary, details});
    return SendCrashReports;
  }
  bool OpenUrl(const std::string& url) override {
    std::lock_guard<std::mutex> lock(Mutex);
    OpenedUrls.push_back(url);
    return true;
  }

  /// The texts of the boxes shown so far.
  std::vector<std::string> BoxTexts() {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<std::string> out;
    for (const RecordedBox& b : Boxes) out.push_back(b.Text);
    return out;
  }
  std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Log;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex);
    Boxes.clear();
    Log.clear();
    BusyOn = BusyOff = 0;
  }

  std::string Module;  ///< the library's path
  std::vector<uint8_t> Version;
  std::string AppData, Documents;
  std::optional<std::string> DialogAnswer;  ///< nullopt: the user cancels
  int DialogCalls = 0;
  std::vector<RecordedBox> Boxes;
  std::vector<std::string> Log;
  std::map<std::string, std::string> Settings;
  int BusyOn = 0;
  int BusyOff = 0;
  /// Summary and details of each crash dialog shown.
  std::vector<std::pair<std::string, std::string>> CrashDialogs;
  bool SendCrashReports = false;
  std::vector<std::string> OpenedUrls;
  std::mutex Mutex;
};

/// Installs a platform for the lifetime of the object.
class ScopedPlatform {
public:
  explicit ScopedPlatform(Platform& p) { SetPlatform(&p); }
  ~ScopedPlatform() { SetPlatform(nullptr); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};

}  // namespace vstklm::testing
