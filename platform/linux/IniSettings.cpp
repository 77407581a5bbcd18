#include "platform/linux/IniSettings.h"

#include <cstdio>
#include <mutex>

#include "platform/linux/AtomicFile.h"
#include "platform/linux/IniText.h"

namespace vstklm {

namespace {

/// One lock for every settings file of the process: the read-modify-write
/// of two writers must not interleave, whichever object they use.
std::mutex& WriterLock() {
  static std::mutex lock;
  return lock;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

IniSettings::IniSettings(std::string filePath, std::string section)
    : Path(std::move(filePath)), Section(std::move(section)) {}

std::optional<std::string> IniSettings::Read(const std::string& name) const {
  std::string text;
  if (ReadSmallFile(Path, IniMaxBytes, text) != SmallFileRead::Ok) return std::nullopt;
  return IniLookup(text, Section, name);
}

bool IniSettings::Write(const std::string& name, const std::string& value) const {
  if (Path.empty() || !IsStorableIniEntry(name, value)) return false;
  std::lock_guard<std::mutex> guard(WriterLock());

  std::string folder = FolderOf(Path);
  if (!folder.empty() && !CreateFolders(folder)) return false;

  std::string text;
  switch (ReadSmallFile(Path, IniMaxBytes, text)) {
    case SmallFileRead::Ok:
      if (IsUsableIniText(text)) break;
      [[fallthrough]];
    case SmallFileRead::TooLarge:
      // Nothing of a damaged file can be read back, so it is kept aside
      // for the user instead of being merged into.
      text.clear();
      if (std::rename(Path.c_str(), (Path + ".bak").c_str()) != 0) return false;
      break;
    case SmallFileRead::Missing:
      text.clear();
      break;
    case SmallFileRead::Unreadable:
      // Replacing a file that could not be read would lose its content.
      return false;
  }
  return ReplaceFileAtomically(Path, IniUpdate(text, Section, name, value));
}

}  // namespace vstklm
