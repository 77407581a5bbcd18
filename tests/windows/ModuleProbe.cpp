// A DLL holding its own copy of the platform layer and a version block of
// its own (2.3.4.5), so a test can ask, from inside a DLL, for the module's
// path and version block.
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {
size_t CopyOut(const void* data, size_t length, char* buffer, size_t size) {
  const size_t n = length < size ? length : size;
  if (n) std::memcpy(buffer, data, n);
  return n;
}
}  // namespace

extern "C" __declspec(dllexport) size_t ProbeModulePath(char* buffer, size_t size) {
  std::string path = vstklm::NativePlatform().ModulePath();
  return CopyOut(path.data(), path.size(), buffer, size);
}

extern "C" __declspec(dllexport) size_t ProbeVersionBlock(char* buffer, size_t size) {
  std::vector<uint8_t> block = vstklm::NativePlatform().VersionResource();
  return CopyOut(block.data(), block.size(), buffer, size);
}
