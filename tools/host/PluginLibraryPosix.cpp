// Loading the plug-in library with the dynamic loader.
#include <dlfcn.h>

#include <stdexcept>

#include "tools/host/PluginHost.h"

namespace vstklm::host {

PluginLibrary::PluginLibrary(const std::string& path) : LibPath(path) {
  Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle) {
    const char* err = dlerror();
    throw std::runtime_error(err ? err : ("cannot load " + path));
  }
  EntryProc = FindEntry("VSTPluginMain");
  if (!EntryProc) EntryProc = FindEntry("main");
}

PluginLibrary::~PluginLibrary() {
  if (Handle) dlclose(Handle);
}

vst2::PluginEntryProc PluginLibrary::FindEntry(const char* name) const {
  return reinterpret_cast<vst2::PluginEntryProc>(dlsym(Handle, name));
}

}  // namespace vstklm::host
