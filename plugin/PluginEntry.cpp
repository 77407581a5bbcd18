// The library's exported entries and its load and unload steps. Only this
// file is compiled into the shared library itself; everything else comes
// from the static core, so tests can drive the same code directly.
#include <exception>

#include "platform/Log.h"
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
#if defined(_WIN32)
    vstklm::win32::InstallWin32Editor();
#else
    vstklm::x11::InstallX11Editor();
#endif
    vstklm::SynthUnitStart();
    vstklm::ModuleInitialise();
  }
  ~LibraryLifetime() {
    vstklm::SynthUnitEnd();
#if defined(_WIN32)
    vstklm::win32::RemoveWin32Editor();
#else
    vstklm::x11::RemoveX11Editor();
#endif
  }
};

LibraryLifetime TheLibrary;

vst2::AEffect* CreateInstance(vst2::AudioMasterCallback audioMaster) {
  if (!audioMaster) return nullptr;
  if (audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    auto* synth = new vstklm::AVstXSynth(audioMaster);
    return synth->GetAeffect();
  } catch (const std::exception& e) {
    vstklm::LogFmt("Create failed: %s", e.what());
  } catch (...) {
    vstklm::LogStr("Create failed");
  }
  return nullptr;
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
