#include "platform/linux/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/linux/AtomicFile.h"

namespace vstklm {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

/// Drops trailing separators so that callers can append "/name"; the root
/// folder stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

/// A base folder from an XDG variable; relative values are ignored as the
/// base-directory convention asks.
std::string XdgBase(const char* variable, const char* fallbackUnderHome) {
  std::string v = Env(variable);
  if (!v.empty() && v.front() == '/') return WithoutTrailingSlash(v);
  std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return WithoutTrailingSlash(home) + fallbackUnderHome;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return WithoutTrailingSlash(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return WithoutTrailingSlash(found->pw_dir);
  return std::string();
}

std::string XdgDataHome() { return XdgBase("XDG_DATA_HOME", "/.local/share"); }

std::string XdgConfigHome() { return XdgBase("XDG_CONFIG_HOME", "/.config"); }

std::string ParseUserDirsEntry(const std::string& text, const std::string& key,
                               const std::string& home) {
  // The file is shell syntax, so a later assignment overrides an earlier one.
  std::string result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') continue;
    if (line.compare(p, key.size(), key) != 0) continue;
    p += key.size();
    p = line.find_first_not_of(" \t", p);
    if (p == std::string::npos || line[p] != '=') continue;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line[p] != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = p + 1; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value.push_back(c);
      }
    }
    if (!closed) continue;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (!home.empty()) result = WithoutTrailingSlash(home + value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      result = WithoutTrailingSlash(value);
    }
  }
  return result;
}

std::string XdgDocumentsDir() {
  std::string v = Env("XDG_DOCUMENTS_DIR");
  if (!v.empty()) return WithoutTrailingSlash(v);
  std::string home = HomeFolder();
  std::string config = XdgConfigHome();
  if (!config.empty()) {
    // The file is a handful of lines; a bounded read keeps a damaged one
    // from costing more than that.
    std::string text;
    if (ReadSmallFile(config + "/user-dirs.dirs", 64 * 1024, text) == SmallFileRead::Ok) {
      std::string found = ParseUserDirsEntry(text, "XDG_DOCUMENTS_DIR", home);
      if (!found.empty()) return found;
    }
  }
  if (home.empty()) return std::string();
  return home + "/Documents";
}

}  // namespace vstklm
