// Where the debugger output goes on a system without a debugger channel.
#pragma once

#include <mutex>
#include <string>

namespace vstklm {

/// The destination of the debugger output, chosen by the environment
/// variable VSTKLM_LOG the first time something is written: a file name
/// appends to that file, "-" writes to standard error, and an unset or empty
/// variable (or a file that cannot be opened) writes nothing. Each text is
/// written whole with one write, so texts from several threads never mix.
class DebugSink {
public:
  DebugSink() = default;
  ~DebugSink();
  DebugSink(const DebugSink&) = delete;
  DebugSink& operator=(const DebugSink&) = delete;

  void Write(const std::string& text);

private:
  void OpenOnce();

  std::once_flag Opened;
  std::mutex WriteMutex;
  int Fd = -1;
  bool OwnsFd = false;
};

}  // namespace vstklm
