#include "platform/ThrowSites.h"

#include <functional>
#include <thread>

namespace vstklm::throwsites {

namespace {

/// One thread's latest raise. Only the owning thread reads or writes the
/// fields after `Owner`; claiming and freeing the slot are atomic.
struct Slot {
  std::atomic<uint64_t> Owner{0};
  const void* Raise = nullptr;
  /// A handler was found for `Raise`.
  bool Handled = false;
  /// `Trace` holds the stack of `Raise`.
  bool Valid = false;
  StackTrace Trace{};
};

/// Threads that throw through the library at the same time; a thread
/// finding no free slot records nothing, and its report then shows the
/// stack at the entry instead.
constexpr int kSlots = 64;
Slot Slots[kSlots];

Slot* OwnSlot(uint64_t me) noexcept {
  for (Slot& s : Slots)
    if (s.Owner.load(std::memory_order_relaxed) == me) return &s;
  return nullptr;
}

Slot* ClaimSlot(uint64_t me) noexcept {
  for (Slot& s : Slots) {
    uint64_t expected = 0;
    if (s.Owner.load(std::memory_order_relaxed) == 0 &&
        s.Owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
      s.Raise = nullptr;
      s.Handled = false;
      s.Valid = false;
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

uint64_t CurrentThreadKey() noexcept {
  uint64_t key = static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  return key ? key : 1;
}

StackTrace* BeginSearch(const void* raise) noexcept {
  const uint64_t me = CurrentThreadKey();
  Slot* s = OwnSlot(me);
  if (s && s->Raise == raise && !s->Handled) return nullptr;  // the same search, a frame further
  if (!s) s = ClaimSlot(me);
  if (!s) return nullptr;
  s->Raise = raise;
  s->Handled = false;
  s->Valid = false;
  s->Trace.Count = 0;
  return &s->Trace;
}

void Recorded() noexcept {
  if (Slot* s = OwnSlot(CurrentThreadKey())) s->Valid = true;
}

void HandlerFound(const void* raise) noexcept {
  Slot* s = OwnSlot(CurrentThreadKey());
  if (s && s->Raise == raise) s->Handled = true;
}

bool TakeLatest(StackTrace& out) noexcept {
  Slot* s = OwnSlot(CurrentThreadKey());
  if (!s) return false;
  bool valid = s->Valid;
  if (valid) out = s->Trace;
  s->Valid = false;
  s->Raise = nullptr;
  s->Owner.store(0, std::memory_order_release);
  return valid;
}

}  // namespace vstklm::throwsites
