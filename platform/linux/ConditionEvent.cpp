#include "platform/linux/ConditionEvent.h"

#include <chrono>

namespace vstklm {

void ConditionEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Signalled = true;
  }
  Changed.notify_all();
}

void ConditionEvent::Reset() {
  std::lock_guard<std::mutex> lock(Mutex);
  Signalled = false;
}

bool ConditionEvent::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(Mutex);
  if (timeoutMs < 0) {
    Changed.wait(lock, [this] { return Signalled; });
    return true;
  }
  // wait_for measures on the steady clock, so a change of the wall clock
  // neither shortens nor stretches the timeout.
  return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Signalled; });
}

}  // namespace vstklm
