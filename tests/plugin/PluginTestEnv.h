// A private environment for loading the plug-in binary in a test: its own
// settings, data folder and log, no display, and a fresh copy of the library
// under a chosen name, so every load runs the library's start-up anew. On
// Windows the settings are the registry key (emptied for each environment)
// and the log is this process's debugger output.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/PluginHost.h"
#ifdef _WIN32
#include "tests/windows/WindowsTestSupport.h"
#endif

namespace vstklm::testing {

#ifdef _WIN32
inline constexpr const char* kPluginSuffix = ".dll";
#else
inline constexpr const char* kPluginSuffix = ".so";
#endif

class PluginTestEnv {
public:
  /// `libName` is the file name the copy of the plug-in gets; `source` the
  /// library copied (the plug-in built with the tests by default).
  explicit PluginTestEnv(const std::string& libName = std::string("VSTKLM") + kPluginSuffix,
                         const std::string& source = VSTKLM_PLUGIN_PATH) {
    static int counter = 0;
    Root = std::filesystem::temp_directory_path() /
           ("vstklm-plugin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root / "lib");
    std::filesystem::create_directories(Root / "config");
    std::filesystem::create_directories(Root / "data");
    // The name is UTF-8 (a std::string path would be read in the ANSI code
    // page on Windows).
    const std::filesystem::path lib = Root / "lib" / std::u8string(libName.begin(), libName.end());
    std::filesystem::copy_file(source, lib);
    const std::u8string libText = lib.u8string();
    LibPath.assign(libText.begin(), libText.end());
#ifdef _WIN32
    win::ClearSettings();
    LogStart = win::DebugOutputCapture::Instance().LineCount();
#else
    LogPath = (Root / "log.txt").string();
    setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
    setenv("VSTKLM_LOG", LogPath.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
#endif
  }
  ~PluginTestEnv() {
    Library.reset();
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
#ifdef _WIN32
    win::ClearSettings();
#endif
  }

  /// Writes the settings the plug-in reads at load, given as "name=value"
  /// lines.
  void WriteSettings(const std::string& lines) {
#ifdef _WIN32
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) win::WriteTextSetting(line.substr(0, eq), line.substr(eq + 1));
    }
#else
    std::ofstream(Root / "config" / "VSTKLM.ini") << "[VSTKLM]\n" << lines;
#endif
  }
  std::string LibFolder() const { return (Root / "lib").string(); }
#ifndef _WIN32
  /// The settings file as the plug-in left it.
  std::string ReadSettings() const { return ReadFile(Root / "config" / "VSTKLM.ini"); }
#endif
  /// The per-user data folder the plug-in makes, with its trailing separator.
  std::string DataFolder() const {
#ifdef _WIN32
    return win::ShellFolder(CSIDL_APPDATA) + "\\Klavirion\\";
#else
    return (Root / "data" / "Klavirion").string() + "/";
#endif
  }

  /// Loads the copy of the library (once).
  host::PluginLibrary& Load() {
    if (!Library) Library = std::make_unique<host::PluginLibrary>(LibPath);
    return *Library;
  }
  /// Unloads it (its instances must be closed).
  void Unload() { Library.reset(); }

  /// The log lines written so far.
  std::vector<std::string> LogLines() const {
#ifdef _WIN32
    return win::DebugOutputCapture::Instance().LinesFrom(LogStart);
#else
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(LogPath));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
#endif
  }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path Root;
  std::string LibPath;
  std::string LogPath;

private:
#ifdef _WIN32
  size_t LogStart = 0;  // the first debugger line of this environment
#endif
  std::unique_ptr<host::PluginLibrary> Library;
};

/// The text of a state chunk (UTF-16LE up to the first zero unit).
inline std::string ChunkText(const void* data, size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    unsigned u = b[i] | (b[i + 1] << 8);
    if (u == 0) break;
    out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
  }
  return out;
}

/// A 1024-byte chunk holding `text` (ASCII) as UTF-16LE.
inline std::vector<unsigned char> MakeChunk(const std::string& text, size_t bytes = 1024) {
  std::vector<unsigned char> c(bytes, 0);
  for (size_t i = 0; i < text.size() && 2 * i + 1 < bytes; ++i) c[2 * i] = static_cast<unsigned char>(text[i]);
  return c;
}

}  // namespace vstklm::testing
