// The per-user settings kept as one section of an ini file.
#pragma once

#include <optional>
#include <string>

namespace vstklm {

/// One section of an ini file read and written value by value. Every read
/// goes to the file, so a value written by another instance or process is
/// seen at once. A write rewrites the whole file atomically and keeps every
/// other section, entry, comment and line as it stands; writers in one
/// process take turns. A file that is missing, unreadable, binary or larger
/// than a megabyte reads as holding no values.
class IniSettings {
public:
  IniSettings(std::string filePath, std::string section);

  std::optional<std::string> Read(const std::string& name) const;

  /// Stores `value` under `name`; false when the pair cannot be stored as
  /// one line (see `IsStorableIniEntry`), the folder cannot be created, the
  /// existing file exists but cannot be read, or the file cannot be
  /// replaced. A damaged file (binary or too large) is moved aside to
  /// "<file>.bak" and a fresh file is started.
  bool Write(const std::string& name, const std::string& value) const;

  const std::string& FilePath() const { return Path; }

private:
  std::string Path;
  std::string Section;
};

}  // namespace vstklm
