#include "editor/x11/ImGuiLock.h"

namespace vstklm::x11 {

std::mutex& ImGuiMutex() {
  static std::mutex m;
  return m;
}

}  // namespace vstklm::x11
