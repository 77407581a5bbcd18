// A fixture that gives each test its own home, configuration and data
// folders and a clean environment, so no test reads or writes the real
// user's files or opens a real dialog.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace vstklm::testing {

/// Sets environment variables and restores their old values afterwards.
class ScopedEnvironment {
public:
  ~ScopedEnvironment() {
    for (auto& [name, old] : Saved) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Remember(name);
    ::unsetenv(name.c_str());
  }

private:
  void Remember(const std::string& name) {
    if (Saved.count(name)) return;
    const char* v = ::getenv(name.c_str());
    Saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> Saved;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

/// A temporary home with .config and .local/share below it; HOME and the
/// XDG variables point there, and no display or log is set.
class PlatformTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/vstklm-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Root = pattern;
    Config = Root / "config";
    Data = Root / "data";
    Env.Set("HOME", Root.string());
    Env.Set("XDG_CONFIG_HOME", Config.string());
    Env.Set("XDG_DATA_HOME", Data.string());
    for (const char* name : {"XDG_DOCUMENTS_DIR", "DISPLAY", "WAYLAND_DISPLAY", "VSTKLM_LOG",
                             "XDG_CURRENT_DESKTOP"})
      Env.Unset(name);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
  }

  std::filesystem::path Root, Config, Data;
  ScopedEnvironment Env;
};

}  // namespace vstklm::testing
