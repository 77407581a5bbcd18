#include "platform/linux/DebugSink.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vstklm {

namespace {

/// Holds SIGPIPE back on this thread while alive, so that writing to a pipe
/// whose reader has gone answers EPIPE instead of ending the host process.
/// A SIGPIPE raised meanwhile is consumed; one that was already pending
/// stays pending.
class SigpipeBlock {
public:
  SigpipeBlock() {
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    WasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    Blocked = pthread_sigmask(SIG_BLOCK, &Pipe, &Old) == 0;
  }
  ~SigpipeBlock() {
    if (!Blocked) return;
    if (Broken && !WasPending) {
      timespec none{0, 0};
      while (sigtimedwait(&Pipe, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  void NoteBrokenPipe() { Broken = true; }

private:
  sigset_t Pipe;
  sigset_t Old;
  bool WasPending = false;
  bool Blocked = false;
  bool Broken = false;
};

}  // namespace

DebugSink::~DebugSink() {
  if (OwnsFd && Fd >= 0) ::close(Fd);
}

void DebugSink::OpenOnce() {
  const char* target = std::getenv("VSTKLM_LOG");
  if (!target || !*target) return;
  if (target[0] == '-' && target[1] == '\0') {
    Fd = STDERR_FILENO;
    return;
  }
  Fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  OwnsFd = Fd >= 0;
}

void DebugSink::Write(const std::string& text) {
  std::call_once(Opened, [this] { OpenOnce(); });
  if (Fd < 0 || text.empty()) return;
  std::lock_guard<std::mutex> lock(WriteMutex);
  SigpipeBlock noSigpipe;
  const char* data = text.data();
  size_t left = text.size();
  // One write normally carries the whole text; the loop only finishes a
  // write that a signal or a full pipe cut short.
  while (left > 0) {
    ssize_t n = ::write(Fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) noSigpipe.NoteBrokenPipe();
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace vstklm
