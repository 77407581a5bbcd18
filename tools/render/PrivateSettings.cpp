#include "tools/render/PrivateSettings.h"

#include <strings.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vstklm::render {

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

[[maybe_unused]] std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

#ifndef _WIN32
// The Windows forms are in PrivateSettingsWin32.cpp.
PrivateSettings::PrivateSettings(const std::string& bankPath) {
  if (bankPath.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error("the bank path holds a line break");
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  std::string pattern = base + "/vstklm-render-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("cannot create a temporary folder in " + base);
  Dir = buffer.data();

  std::error_code ec;
  fs::create_directory(Dir + "/data", ec);
  std::ofstream ini(Dir + "/VSTKLM.ini", std::ios::binary);
  ini << "[VSTKLM]\n" << "Default SoundFont=" << bankPath << "\n";
  ini.close();
  if (!ini || ec) {
    fs::remove_all(Dir, ec);
    throw std::runtime_error("cannot write the private settings in " + Dir);
  }

  SetEnv("XDG_CONFIG_HOME", &Dir);
  std::string data = Dir + "/data";
  SetEnv("XDG_DATA_HOME", &data);
  const char* userLog = std::getenv("VSTKLM_LOG");
  if (!userLog || !*userLog) {
    LogPath = Dir + "/plugin.log";
    SetEnv("VSTKLM_LOG", &LogPath);
  }
  SetEnv("DISPLAY", nullptr);
  SetEnv("WAYLAND_DISPLAY", nullptr);
}

PrivateSettings::~PrivateSettings() {
  for (auto it = SavedEnv.rbegin(); it != SavedEnv.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
  std::error_code ec;
  fs::remove_all(Dir, ec);
}

void PrivateSettings::SetEnv(const char* name, const std::string* value) {
  const char* old = std::getenv(name);
  SavedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

std::vector<std::string> PrivateSettings::MessageBoxTexts() const {
  std::vector<std::string> out;
  if (LogPath.empty()) return out;
  std::istringstream lines(ReadText(LogPath));
  const std::string prefix = "MessageBox: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

#endif

std::optional<std::string> IniValue(const std::string& text, const std::string& section,
                                    const std::string& name) {
  std::istringstream lines(text);
  bool inSection = false;
  for (std::string raw; std::getline(lines, raw);) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      inSection = SameText(Trim(line.substr(1, line.size() - 2)), section);
      continue;
    }
    size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && SameText(Trim(line.substr(0, eq)), name))
      return Trim(line.substr(eq + 1));
  }
  return std::nullopt;
}

#ifndef _WIN32
std::string UserDefaultBank() {
  std::string folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config && *config == '/')
    folder = config;
  else if (home && *home)
    folder = std::string(home) + "/.config";
  else
    return {};
  std::error_code ec;
  std::string path = folder + "/VSTKLM.ini";
  if (!fs::is_regular_file(path, ec)) return {};
  return IniValue(ReadText(path), "VSTKLM", "Default SoundFont").value_or("");
}

#endif

}  // namespace vstklm::render
