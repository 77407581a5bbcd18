// Stack traces on Windows through the system's unwinder: the return
// addresses from a processor context, and each frame's module, offset and
// function.
#pragma once

#include <vector>

#include "platform/Platform.h"
#include "platform/windows/Win32.h"

namespace vstklm {

/// Walks the stack from `context` (a copy is unwound) into `trace`, with
/// RtlLookupFunctionEntry and RtlVirtualUnwind. Allocates nothing and takes
/// no lock of its own, so the throw-site hook can use it.
void WalkStackFrom(const CONTEXT& context, StackTrace& trace) noexcept;

/// The module (its file name and path), the offset in it and the
/// demangled function of each frame, from the module's COFF symbols and
/// exports (a name is only taken when it starts inside the code the unwind
/// tables give for the address).
std::vector<StackFrameText> DescribeStackFrames(const StackTrace& trace);

}  // namespace vstklm
