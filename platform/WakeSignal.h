// Waking one waiting thread from any thread, the processing thread
// included: signalling never blocks, locks or allocates.
#pragma once

#include <atomic>
#include <cstdint>

namespace vstklm {

/// One thread waits, any thread signals. A signal given while nobody
/// waits is kept: the next wait returns at once.
class WakeSignal {
public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Signal() noexcept;
  /// Waits until a signal came after the previous wait returned.
  void Wait();

private:
#if defined(_WIN32)
  void* Event;  // an auto-reset event
#else
  std::atomic<uint32_t> Count{0};  // a futex word
  uint32_t Seen = 0;
#endif
};

}  // namespace vstklm
