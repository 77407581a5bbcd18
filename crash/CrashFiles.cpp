#include "crash/CrashFiles.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace vstklm {

namespace fs = std::filesystem;

namespace {

fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Utf8Text(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

bool AllDigits(const std::string& s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

/// The time stamp and sequence number of a report file's name; false for
/// any other name.
bool ParseCrashFileName(const std::string& name, std::string& stamp, long& sequence) {
  // crash-YYYYMMDD-HHMMSS[-N].txt
  if (name.rfind("crash-", 0) != 0 || !AllDigits(name, 6, 8) || name.size() < 25 || name[14] != '-' ||
      !AllDigits(name, 15, 6))
    return false;
  if (name.compare(name.size() - 4, 4, ".txt") != 0) return false;
  stamp = name.substr(6, 15);
  sequence = 1;
  const std::string rest = name.substr(21, name.size() - 25);
  if (rest.empty()) return true;
  if (rest[0] != '-' || rest.size() < 2 || rest.size() > 6 || !AllDigits(rest, 1, rest.size() - 1))
    return false;
  sequence = std::stol(rest.substr(1));
  return sequence >= 2;
}

}  // namespace

std::string CrashFileName(int64_t timeNs) {
  std::time_t seconds = static_cast<std::time_t>(timeNs / 1000000000);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char buf[40];
  std::strftime(buf, sizeof buf, "crash-%Y%m%d-%H%M%S.txt", &local);
  return buf;
}

std::string WriteCrashFile(const std::string& folder, int64_t timeNs, const std::string& text) {
  if (folder.empty()) return std::string();
  const fs::path dir = Utf8Path(folder);
  const std::string name = CrashFileName(timeNs);
  const std::string stem = name.substr(0, name.size() - 4);
  std::error_code ec;
  for (int sequence = 1; sequence < 1000; ++sequence) {
    const std::string numbered = stem + "-" + std::to_string(sequence) + ".txt";
    fs::path file = dir / Utf8Path(sequence == 1 ? name : numbered);
    if (fs::exists(file, ec) || ec) {
      if (ec) return std::string();
      continue;
    }
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
      fs::remove(file, ec);
      return std::string();
    }
    return Utf8Text(file);
  }
  return std::string();
}

void PruneCrashFiles(const std::string& folder, size_t keep) {
  if (folder.empty()) return;
  struct Entry {
    std::string Stamp;
    long Sequence;
    fs::path Path;
  };
  std::vector<Entry> files;
  std::error_code ec;
  for (fs::directory_iterator it(Utf8Path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    Entry e{std::string(), 0, it->path()};
    if (ParseCrashFileName(Utf8Text(it->path().filename()), e.Stamp, e.Sequence)) files.push_back(e);
  }
  if (files.size() <= keep) return;
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    return a.Stamp != b.Stamp ? a.Stamp > b.Stamp : a.Sequence > b.Sequence;
  });
  for (size_t i = keep; i < files.size(); ++i) fs::remove(files[i].Path, ec);
}

}  // namespace vstklm
