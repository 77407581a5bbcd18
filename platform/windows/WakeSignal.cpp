#include "platform/WakeSignal.h"

#include "platform/windows/Win32.h"

namespace vstklm {

// An auto-reset event: setting it is one system call that never blocks (the
// C++ library's atomic wait is built on a mutex here, and can miss a
// notification).
WakeSignal::WakeSignal() : Event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WakeSignal::~WakeSignal() {
  if (Event) CloseHandle(Event);
}

void WakeSignal::Signal() noexcept {
  if (Event) SetEvent(Event);
}

void WakeSignal::Wait() {
  if (Event)
    WaitForSingleObject(Event, INFINITE);
  else
    Sleep(50);
}

}  // namespace vstklm
