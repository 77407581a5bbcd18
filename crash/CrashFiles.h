// Crash report files in the per-user data folder: one file a report, named
// after the fault's local time, the newest few kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vstklm {

/// How many report files the data folder keeps.
inline constexpr size_t kCrashFilesKept = 20;

/// "crash-YYYYMMDD-HHMMSS.txt" for the local time of `timeNs` (nanoseconds
/// since 1970, UTC).
std::string CrashFileName(int64_t timeNs);

/// Writes `text` into `folder` (a UTF-8 path; a trailing separator is
/// optional) under the name for `timeNs`. A second report in the same
/// second gets "-2", "-3", ... before ".txt" rather than replacing the
/// first. Answers the file's path, or empty when it could not be written.
std::string WriteCrashFile(const std::string& folder, int64_t timeNs, const std::string& text);

/// Removes all but the `keep` newest report files in `folder`. Only files
/// named as `WriteCrashFile` names them are touched.
void PruneCrashFiles(const std::string& folder, size_t keep = kCrashFilesKept);

}  // namespace vstklm
