// Reading a small file whole and replacing a file without a window in
// which neither the old nor the new content exists.
#pragma once

#include <string>

namespace vstklm {

/// The outcome of `ReadSmallFile`.
enum class SmallFileRead { Ok, Missing, TooLarge, Unreadable };

/// Reads the whole file at `path` into `content` when it holds at most
/// `maxBytes` bytes.
SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content);

/// The temporary file `ReplaceFileAtomically` writes beside `path` (the
/// process id keeps two processes from sharing one).
std::string TemporaryPathFor(const std::string& path);

/// Replaces the file at `path` by `content`: writes the temporary file,
/// flushes it to disk, renames it over `path` and flushes the folder. On any
/// failure the temporary file is removed, `path` keeps its old content and
/// the answer is false. A new file gets mode 0644 (less the umask); a
/// replaced one keeps its mode. A symbolic link at `path` is followed, so
/// the file it points to is the one replaced.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);

/// Creates `path` and any missing parents with mode 0700 (less the umask);
/// answers whether the folder exists afterwards.
bool CreateFolders(const std::string& path);

}  // namespace vstklm
