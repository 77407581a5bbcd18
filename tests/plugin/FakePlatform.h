// A platform for in-process tests: settings in memory, log lines and
// message boxes recorded, the file dialog answering what the test set.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vstklm::testing {

class FakePlatform : public Platform {
public:
  std::string Module = "/opt/vst/VSTKLM.so";
  std::vector<uint8_t> Version;
  std::string AppData, Documents;
  std::map<std::string, std::string> Settings;
  std::optional<std::string> DialogAnswer;
  int DialogCalls = 0;
  std::vector<std::string> Boxes;
  std::vector<std::string> Log;
  std::mutex LogMutex;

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
    return std::filesystem::absolute(p).lexically_normal().string();
  }
  char PathSeparator() override { return '/'; }
  std::optional<std::string> ReadSetting(const std::string& name) override {
    auto it = Settings.find(name);
    if (it == Settings.end()) return std::nullopt;
    return it->second;
  }
  bool WriteSetting(const std::string& name, const std::string& value) override {
    Settings[name] = value;
    return true;
  }
  std::unique_ptr<ManualResetEvent> CreateManualResetEvent(bool signalled) override {
    return NativePlatform().CreateManualResetEvent(signalled);
  }
  void DebugOutput(const std::string& text) override {
    std::lock_guard<std::mutex> lock(LogMutex);
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    Log.push_back(line);
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
    Boxes.push_back(caption + ": " + text);
    return IdOk;
  }
  std::optional<std::string> OpenFileDialog(const std::string&, const std::string&) override {
    ++DialogCalls;
    return DialogAnswer;
  }
  void SetBusyCursor(bool) override {}

  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> lock(LogMutex);
    std::vector<std::string> out;
    out.swap(Log);
    return out;
  }
};

/// Installs a platform for the lifetime of the object.
class ScopedPlatform {
public:
  explicit ScopedPlatform(Platform& p) { SetPlatform(&p); }
  ~ScopedPlatform() { SetPlatform(nullptr); }
};

}  // namespace vstklm::testing
