#include "platform/linux/AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace vstklm {

namespace {

/// Closes a descriptor when it goes out of scope.
class Fd {
public:
  explicit Fd(int fd) : Value(fd) {}
  ~Fd() {
    if (Value >= 0) ::close(Value);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return Value; }
  /// Closes now and answers whether the close succeeded.
  bool Close() {
    int v = Value;
    Value = -1;
    return v < 0 || ::close(v) == 0;
  }

private:
  int Value;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

/// The file a path finally names: a symbolic link is followed to its
/// target, which need not exist yet.
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 16; ++hops) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    std::string next(target.data(), static_cast<size_t>(n));
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  return current;
}

}  // namespace

SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content) {
  content.clear();
  // O_NONBLOCK: a pipe or device left at this name must not block the
  // caller; it is refused below as not being a regular file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::Missing
                                                               : SmallFileRead::Unreadable;
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return SmallFileRead::Unreadable;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return SmallFileRead::TooLarge;
  // Read until the end rather than trusting the size, and stop one byte
  // past the limit so that a file growing meanwhile is still caught.
  std::vector<char> buffer(static_cast<size_t>(st.st_size) + 1);
  size_t total = 0;
  for (;;) {
    if (total == buffer.size()) {
      if (total > maxBytes) return SmallFileRead::TooLarge;
      buffer.resize(std::min(buffer.size() * 2, maxBytes + 1));
    }
    ssize_t n = ::read(fd.Get(), buffer.data() + total, buffer.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SmallFileRead::Unreadable;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (total > maxBytes) return SmallFileRead::TooLarge;
  content.assign(buffer.data(), total);
  return SmallFileRead::Ok;
}

std::string TemporaryPathFor(const std::string& path) {
  return path + "." + std::to_string(::getpid()) + ".tmp";
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content) {
  std::string target = ResolveLinks(path);
  std::string temp = TemporaryPathFor(target);

  mode_t mode = 0644;
  struct stat old{};
  bool keepMode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (keepMode) mode = old.st_mode & 07777;

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.Get() < 0) return false;
  bool ok = WriteAll(fd.Get(), content.data(), content.size());
  if (ok && keepMode) ok = ::fchmod(fd.Get(), mode) == 0;
  if (ok) ok = ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here leaves a complete file
  // in place, so it does not change the answer.
  Fd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) ::fsync(folder.Get());
  return true;
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = FolderOf(path);
  if (parent != path && parent != "." && !CreateFolders(parent)) return false;
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return false;
}

}  // namespace vstklm
