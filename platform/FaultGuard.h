// Running work of the library's own (its start and end, its threads) so
// that nothing it throws goes further.
#pragma once

#include <cxxabi.h>

#include <exception>

#include "platform/FaultRecord.h"

namespace vstklm {

/// Runs `body` and, should it throw, submits the fault for `entry` with
/// `outcome`; answers whether `body` ran to its end. For entries that
/// answer nothing (the library's start and end, threads of our own). A
/// thread's cancellation passes through: it is not a fault, and stopping
/// it would end the process.
template <class Body>
bool RunGuarded(FaultEntry entry, FaultOutcome outcome, Body&& body) {
  try {
    body();
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    SubmitFault(entry, outcome, &e);
  } catch (...) {
    SubmitFault(entry, outcome, nullptr);
  }
  return false;
}

}  // namespace vstklm
