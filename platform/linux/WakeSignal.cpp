#include "platform/WakeSignal.h"

namespace vstklm {

// The atomic's wait and notify are a futex here: notifying is one system
// call that never blocks.
WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;

void WakeSignal::Signal() noexcept {
  Count.fetch_add(1, std::memory_order_release);
  Count.notify_one();
}

void WakeSignal::Wait() {
  Count.wait(Seen, std::memory_order_acquire);
  Seen = Count.load(std::memory_order_acquire);
}

}  // namespace vstklm
