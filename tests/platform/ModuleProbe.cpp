// A loadable module holding its own copy of the platform layer, so a test
// can ask for the module path from inside a shared object.
#include <cstring>
#include <string>

#include "platform/Platform.h"

extern "C" __attribute__((visibility("default"))) size_t ProbeModulePath(char* buffer, size_t size) {
  std::string path = vstklm::NativePlatform().ModulePath();
  if (size == 0) return path.size();
  size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return path.size();
}
