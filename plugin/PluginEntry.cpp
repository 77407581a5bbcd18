// The library's exported entries and its load and unload steps. Only this
// file is compiled into the shared library itself; everything else comes
// from the static core, so tests can drive the same code directly.
//
// No exception leaves the library: the load and unload steps and `main`
// catch what their work throws and hand it to the crash reporter; the
// instance's own entries are guarded by the interface layer.

#include <cstdlib>
#include <exception>

#include "crash/CrashReporter.h"
#include "platform/FaultGuard.h"
#include "platform/FaultInjection.h"
#include "platform/FaultRecord.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/vst2/VstAbi.h"
#include "plugin/PluginModule.h"
#include "plugin/VstXSynth.h"

#if defined(_WIN32)
#include "editor/win32/Win32EditorView.h"
#else
#include "editor/x11/X11Editor.h"
#endif

#if defined(_WIN32)
// The module definition file names the exports.
#define VSTKLM_EXPORT extern "C"
#else
#define VSTKLM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

/// Runs the unit start and the module initialisation when the library is
/// loaded, and the unit end when it is unloaded. The native editor is in
/// place before either, since creating an instance may already show the
/// bank dialog.
struct LibraryLifetime {
  LibraryLifetime() {
    try {
      // The platform comes first, so it outlives the reporter.
      vstklm::Sys();
      vstklm::TCrashReporter& reporter = vstklm::CrashReporter();
      reporter.SetEnvironment(&vstklm::ModuleCrashEnvironment);
      vstklm::SetFaultSink(&reporter);
    } catch (...) {
      return;  // nowhere to report to, and no instance is made
    }
    Started = vstklm::RunGuarded(vstklm::FaultEntry::LibraryStart,
                                 vstklm::FaultOutcome::LibraryUnusable, [] {
                                   if (const char* faults = std::getenv("VSTKLM_FAULT"))
                                     vstklm::ArmFaultSites(faults);
                                   vstklm::FaultSitePoint(vstklm::FaultSite::LibraryStart);
#if defined(_WIN32)
                                   vstklm::win32::InstallWin32Editor();
#else
                                   vstklm::x11::InstallX11Editor();
#endif
                                   vstklm::SynthUnitStart();
                                   vstklm::ModuleInitialise();
                                 });
  }
  ~LibraryLifetime() {
    try {
      vstklm::RunGuarded(vstklm::FaultEntry::LibraryEnd, vstklm::FaultOutcome::EndIncomplete, [] {
        vstklm::SynthUnitEnd();
#if defined(_WIN32)
        vstklm::win32::RemoveWin32Editor();
#else
        vstklm::x11::RemoveX11Editor();
#endif
      });
      // What is still pending goes to the log and the report files now; no
      // dialog opens while the library goes away.
      vstklm::CrashReporter().StopAtUnload();
      vstklm::SetFaultSink(nullptr);
    } catch (...) {
    }
  }
  /// Whether the start-up finished; without it no instance is made.
  bool Started = false;
};

LibraryLifetime TheLibrary;

void DescribeHostVersion(vstklm::FaultContext& context, void* version) noexcept {
  context.HostVersion = *static_cast<vst2::intptr*>(version);
}

vst2::AEffect* TryCreateInstance(vst2::AudioMasterCallback audioMaster) {
  vst2::intptr version = 0;
  vst2::AEffect* effect = nullptr;
  vstklm::CatchFaults(
      [&] {
        if (!audioMaster) return;
        version = audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f);
        if (version == 0 || !TheLibrary.Started) return;
        auto* synth = new vstklm::AVstXSynth(audioMaster);
        synth->SetHostVersion(version);
        effect = synth->GetAeffect();
      },
      [&](const std::exception* caught) {
        vstklm::SubmitFault(vstklm::FaultEntry::Main, vstklm::FaultOutcome::NoInstance, caught, -1, -1, 0,
                            &DescribeHostVersion, &version);
      });
  return effect;
}

vst2::AEffect* CreateInstance(vst2::AudioMasterCallback audioMaster) {
  vst2::AEffect* effect = TryCreateInstance(audioMaster);
  // A fault that left the host without an instance (or the library without
  // its start) is reported now, on the host's thread, dialog included: no
  // instance keeps the reporter's thread running for it.
  if (!effect) vstklm::RunGuarded(vstklm::FaultEntry::Main, vstklm::FaultOutcome::NoInstance,
                                  [] { vstklm::CrashReporter().ProcessPending(true); });
  return effect;
}

}  // namespace

VSTKLM_EXPORT vst2::AEffect* VSTPluginMain(vst2::AudioMasterCallback audioMaster) {
  return CreateInstance(audioMaster);
}

#if defined(_WIN32)
// Exported as "main" through the module definition file.
VSTKLM_EXPORT vst2::AEffect* VstMainEntry(vst2::AudioMasterCallback audioMaster) {
  return CreateInstance(audioMaster);
}
#else
VSTKLM_EXPORT vst2::AEffect* VstMainEntry(vst2::AudioMasterCallback audioMaster) __asm__("main");
vst2::AEffect* VstMainEntry(vst2::AudioMasterCallback audioMaster) {
  return CreateInstance(audioMaster);
}
#endif
