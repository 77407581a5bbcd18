// Loading the plug-in DLL as a Windows host does: LoadLibraryW on its path
// (UTF-8 here, so folders with any characters work) and its exports by name.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdexcept>
#include <string>

#include "tools/host/PluginHost.h"

namespace vstklm::host {

namespace {

std::wstring Widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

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
