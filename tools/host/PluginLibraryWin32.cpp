// Loading the plug-in DLL as a Windows host does: LoadLibraryW on its path
// (UTF-8 here, so folders with any characters work) and its exports by name.
#include "platform/windows/Win32.h"

#include <stdexcept>
#include <string>

#include "platform/windows/WideText.h"
#include "tools/host/PluginHost.h"

namespace vstklm::host {

using win32::Widen;

PluginLibrary::PluginLibrary(const std::string& path) : LibPath(path) {
  Handle = LoadLibraryW(Widen(path).c_str());
  if (!Handle)
    throw std::runtime_error("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
  EntryProc = FindEntry("VSTPluginMain");
  if (!EntryProc) EntryProc = FindEntry("main");
}

PluginLibrary::~PluginLibrary() {
  if (Handle) FreeLibrary(static_cast<HMODULE>(Handle));
}

vst2::PluginEntryProc PluginLibrary::FindEntry(const char* name) const {
  return reinterpret_cast<vst2::PluginEntryProc>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Handle), name)));
}

}  // namespace vstklm::host
