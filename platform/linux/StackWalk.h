// Stack traces on Linux: capturing the return addresses through the
// unwinder, and naming each frame's module, offset and function.
#pragma once

#include <vector>

#include "platform/Platform.h"

namespace vstklm {

/// Fills `trace` with the return addresses of the calling thread, starting
/// with the caller of this function. Allocates nothing and takes no lock.
void CaptureStackHere(StackTrace& trace) noexcept;

/// The module (the file it was loaded from), the offset in it (as its
/// symbols count addresses, for addr2line) and the demangled function of
/// each frame. Return addresses are looked up one byte back, inside the
/// call, so a call at a function's end is not named after the next one.
std::vector<StackFrameText> DescribeStackFrames(const StackTrace& trace);

}  // namespace vstklm
