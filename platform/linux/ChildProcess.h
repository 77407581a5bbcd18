// Running a helper program with an argument vector and reading its output.
#pragma once

#include <string>
#include <vector>

namespace vstklm {

/// The full path of an executable `name` in a folder of $PATH; empty when
/// none is found. Empty entries of $PATH (the current folder) are skipped.
std::string FindOnPath(const std::string& name);

/// How a helper program ended.
struct ChildResult {
  /// False when the program could not be started.
  bool Started = false;
  /// Its exit code; -1 when it was killed by a signal or its end could not
  /// be collected.
  int ExitCode = -1;
  /// What it wrote to standard output, cut after the limit given.
  std::string Output;
  /// It was still running when the caller stopped waiting.
  bool StillRunning = false;
};

/// Starts `program` (a full path) with `args` (args[0] is its name) through
/// posix_spawn, never through a shell, so no argument is interpreted.
/// Standard input and error are /dev/null, standard output is collected up
/// to `maxOutput` bytes; no other descriptor of the caller is inherited.
/// Waits until the program ends, or, when `cancelFd` (a descriptor, -1 for
/// none) becomes readable first, ends the program (SIGTERM) and answers as
/// for a program killed by a signal.
ChildResult RunAndCapture(const std::string& program, const std::vector<std::string>& args,
                          size_t maxOutput, int cancelFd = -1);

/// Starts `program` as `RunAndCapture` does, but with every standard
/// stream on /dev/null, and waits at most `waitMs` milliseconds for it to
/// end (less when `cancelFd` becomes readable). A program still running
/// then is left to run (`ExitCode` -1, `StillRunning`) and collected by a
/// later call: a desktop opener may stay until the program it opened ends.
ChildResult RunBriefly(const std::string& program, const std::vector<std::string>& args, int waitMs,
                       int cancelFd = -1);

}  // namespace vstklm
