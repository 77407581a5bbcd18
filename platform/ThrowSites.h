// Where the latest exception on each thread was thrown.
//
// By the time a handler runs, the frames between the throw and the handler
// are gone. The platform's unwinder hook therefore records the stack while
// the runtime is still searching for a handler (the throwing frames are
// then intact), and the entry that catches the exception takes that record
// for its report. Everything here runs on the throwing thread, the
// processing thread included: fixed slots, no allocation, no lock.
#pragma once

#include <cstdint>

#include "platform/StackTrace.h"

namespace vstklm::throwsites {

/// The unwinder starts, or continues, its search for a handler of the
/// exception `raise` on this thread. Answers the trace to fill when this is
/// a new raise (the caller then captures the stack into it and calls
/// `Recorded`), or null when the search of this raise was seen already or
/// no slot is free.
StackTrace* BeginSearch(const void* raise) noexcept;

/// The trace answered by `BeginSearch` is filled.
void Recorded() noexcept;

/// A handler for `raise` was found on this thread: the next search with the
/// same identity (a rethrow, or a new exception at the same address) is a
/// new raise.
void HandlerFound(const void* raise) noexcept;

/// Takes this thread's latest recorded throw site, leaving none. False when
/// there is none (no hook installed, or every slot was taken).
bool TakeLatest(StackTrace& out) noexcept;

/// A key for the calling thread (never 0).
uint64_t CurrentThreadKey() noexcept;

}  // namespace vstklm::throwsites
