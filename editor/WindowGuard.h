// Running the steps of an editor window's thread so that nothing they
// throw ends the thread, and with it the host.
#pragma once

#include <exception>

#include "editor/PluginEditorWindow.h"
#include "platform/FaultGuard.h"
#include "platform/FaultRecord.h"

namespace vstklm {

/// How many failed steps a window takes before its view closes it (a fault
/// in every frame would otherwise report itself many times a second).
inline constexpr int kWindowFaultLimit = 3;

/// Reports a fault of `window`'s thread: through its plug-in, so the report
/// names the instance, or without one when the window has none. Call it
/// only inside a catch handler.
inline void ReportWindowFault(TPluginEditorWindow& window, const std::exception* caught) noexcept {
  if (TEditorPlugin* plugin = window.Effect())
    plugin->ReportWindowFault(caught);
  else
    SubmitFault(FaultEntry::EditorThread, FaultOutcome::WindowStepFailed, caught);
}

/// Runs one step of the window's thread (events, a timer tick, a handler, a
/// frame); should it throw, reports the fault and answers false. A
/// thread's cancellation passes through.
template <class Step>
bool RunWindowStep(TPluginEditorWindow& window, Step&& step) {
  return CatchFaults(step, [&](const std::exception* caught) { ReportWindowFault(window, caught); });
}

}  // namespace vstklm
