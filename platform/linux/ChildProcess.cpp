#include "platform/linux/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <cstdlib>

extern char** environ;

namespace vstklm {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

/// Owns the spawn attribute and file-action records.
class SpawnSetup {
public:
  SpawnSetup() {
    FileActionsOk = posix_spawn_file_actions_init(&Actions) == 0;
    AttrOk = posix_spawnattr_init(&Attr) == 0;
  }
  ~SpawnSetup() {
    if (FileActionsOk) posix_spawn_file_actions_destroy(&Actions);
    if (AttrOk) posix_spawnattr_destroy(&Attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  /// Standard input and error from and to /dev/null, output to `outFd`
  /// (/dev/null when -1), and the signal state a fresh program expects
  /// (hosts often block or ignore signals on their threads).
  bool Prepare(int outFd) {
    if (!FileActionsOk || !AttrOk) return false;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           (outFd >= 0 ? posix_spawn_file_actions_adddup2(&Actions, outFd, STDOUT_FILENO)
                       : posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null",
                                                          O_WRONLY, 0)) == 0 &&
           posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawnattr_setsigmask(&Attr, &none) == 0 &&
           posix_spawnattr_setsigdefault(&Attr, &all) == 0 &&
           posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }

  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attr;

private:
  bool FileActionsOk = false;
  bool AttrOk = false;
};

/// Moves a descriptor above the three standard ones (a host may have
/// closed them, and the pipe would then land on a number the child's
/// redirections overwrite).
int AboveStandardFds(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

}  // namespace

std::string FindOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::string();
  const char* path = std::getenv("PATH");
  if (!path) return std::string();
  std::string folders(path);
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

ChildResult RunAndCapture(const std::string& program, const std::vector<std::string>& args,
                          size_t maxOutput, int cancelFd) {
  ChildResult result;
  if (args.empty()) return result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  pipeFds[0] = AboveStandardFds(pipeFds[0]);
  pipeFds[1] = AboveStandardFds(pipeFds[1]);
  if (pipeFds[0] < 0 || pipeFds[1] < 0) {
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    return result;
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawnError = -1;
  {
    SpawnSetup setup;
    if (setup.Prepare(pipeFds[1]))
      spawnError = posix_spawn(&pid, program.c_str(), &setup.Actions, &setup.Attr, argv.data(), environ);
  }
  ::close(pipeFds[1]);
  if (spawnError != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  result.Started = true;

  char buffer[4096];
  bool cancelled = false;
  for (;;) {
    if (cancelFd >= 0 && !cancelled) {
      pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {cancelFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) {
        // The caller gives up on the program: end it and collect it. What
        // it wrote no longer matters (and a child of its own may hold the
        // output open long after).
        ::kill(pid, SIGTERM);
        cancelled = true;
        break;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    size_t room = maxOutput - result.Output.size();
    result.Output.append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
  }
  ::close(pipeFds[0]);

  int status = 0;
  pid_t waited = -1;
  if (cancelled) {
    // A program that does not end on SIGTERM within a second is killed.
    for (int tries = 0; tries < 50; ++tries) {
      waited = ::waitpid(pid, &status, WNOHANG);
      if (waited != 0 && !(waited < 0 && errno == EINTR)) break;
      timespec pause{0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    if (waited == 0) ::kill(pid, SIGKILL);
  }
  if (waited <= 0) {
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
  }
  if (waited == pid && WIFEXITED(status) && !cancelled) result.ExitCode = WEXITSTATUS(status);
  return result;
}

namespace {

/// Programs `RunBriefly` stopped waiting for, collected once they end.
std::mutex LeftRunningMutex;
std::vector<pid_t> LeftRunning;

void CollectEnded() {
  std::lock_guard<std::mutex> lock(LeftRunningMutex);
  LeftRunning.erase(std::remove_if(LeftRunning.begin(), LeftRunning.end(),
                                   [](pid_t pid) {
                                     int status = 0;
                                     pid_t r = ::waitpid(pid, &status, WNOHANG);
                                     return r == pid || (r < 0 && errno != EINTR);
                                   }),
                    LeftRunning.end());
}

}  // namespace

ChildResult RunBriefly(const std::string& program, const std::vector<std::string>& args, int waitMs,
                       int cancelFd) {
  CollectEnded();
  ChildResult result;
  if (args.empty()) return result;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  {
    SpawnSetup setup;
    if (!setup.Prepare(-1) ||
        posix_spawn(&pid, program.c_str(), &setup.Actions, &setup.Attr, argv.data(), environ) != 0)
      return result;
  }
  result.Started = true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int status = 0;
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
      return result;
    }
    if (waited < 0 && errno != EINTR) return result;  // collected elsewhere
    bool cancelled = false;
    if (cancelFd >= 0) {
      pollfd p{cancelFd, POLLIN, 0};
      cancelled = ::poll(&p, 1, 0) > 0;
    }
    if (cancelled || std::chrono::steady_clock::now() >= deadline) break;
    timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  result.StillRunning = true;
  std::lock_guard<std::mutex> lock(LeftRunningMutex);
  LeftRunning.push_back(pid);
  return result;
}

}  // namespace vstklm
