#include "platform/windows/DialogOwner.h"

namespace vstklm::win32 {

namespace {
thread_local HWND ScopedOwner = nullptr;
}

DialogOwnerScope::DialogOwnerScope(HWND owner) : Previous(ScopedOwner) { ScopedOwner = owner; }

DialogOwnerScope::~DialogOwnerScope() { ScopedOwner = Previous; }

HWND DialogOwner() {
  if (ScopedOwner && IsWindow(ScopedOwner)) return ScopedOwner;
  return GetActiveWindow();
}

}  // namespace vstklm::win32
