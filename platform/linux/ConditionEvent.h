// A manual-reset event built from a mutex and a condition variable.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/Platform.h"

namespace vstklm {

/// A manual-reset event: `Set` releases every waiter and keeps the event
/// signalled until `Reset`.
class ConditionEvent final : public ManualResetEvent {
public:
  explicit ConditionEvent(bool signalled) : Signalled(signalled) {}
  void Set() override;
  void Reset() override;
  bool Wait(int timeoutMs) override;

private:
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Signalled;
};

}  // namespace vstklm
