// Running work of the library's own (its start and end, its threads) so
// that nothing it throws goes further.
#pragma once

#include <cxxabi.h>

#include <exception>

#include "platform/FaultRecord.h"

namespace vstklm {

/// Runs `body`; should it throw, calls `onFault` inside the handler with
/// the exception (null when it is not a std::exception) and answers false.
/// A thread's cancellation passes through: it is not a fault, and stopping
/// it would end the process. Nothing here allocates, so the processing
/// thread's entries use it too.
template <class Body, class OnFault>
bool CatchFaults(Body&& body, OnFault&& onFault) {
  try {
    body();
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    onFault(&e);
  } catch (...) {
    onFault(nullptr);
  }
  return false;
}

/// Runs `body` and, should it throw, submits the fault for `entry` with
/// `outcome`; answers whether `body` ran to its end. For entries that
/// answer nothing (the library's start and end, threads of our own).
template <class Body>
bool RunGuarded(FaultEntry entry, FaultOutcome outcome, Body&& body) {
  return CatchFaults(body, [&](const std::exception* caught) { SubmitFault(entry, outcome, caught); });
}

}  // namespace vstklm
