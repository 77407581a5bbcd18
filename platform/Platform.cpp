#include "platform/Platform.h"

#include <atomic>

namespace vstklm {

namespace {
std::atomic<Platform*> Installed{nullptr};
}

Platform& Sys() {
  Platform* p = Installed.load(std::memory_order_acquire);
  return p ? *p : NativePlatform();
}

void SetPlatform(Platform* platform) { Installed.store(platform, std::memory_order_release); }

}  // namespace vstklm
