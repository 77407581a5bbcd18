// Data handed to the editor window from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vstklm {

/// The mailbox between the threads that report to the editor window and
/// the window's own thread. It belongs to the editor adaptor and outlives
/// every window, so a report never reaches a window that is going away.
///
/// The processing thread's entries (`PostPreset`, `PostTrackActivity`,
/// `TakeActivityRequest`) only load and store atomics: no lock, no
/// allocation, no system call. They do not wake the window: it collects
/// them at its next timer tick, at most 100 ms later. The host threads'
/// entry (`PostRestoredState`) also wakes the window at once.
class TEditorHandOver {
public:
  /// What a restored chunk changed, for `PostRestoredState`.
  enum RestoredPart : uint32_t { BankLabel = 1, Reverb = 2, Loudness = 4 };

  // ---- Any thread that reports -------------------------------------------
  /// Channel `track`'s preset may have changed (processing thread or a bank
  /// switch). Out-of-range channels are ignored.
  void PostPreset(int track);
  /// Channel `track` holds `numNotes` note slots (processing thread).
  void PostTrackActivity(int track, int numNotes);
  /// Whether a block should report activity now: the window is shown and
  /// its timer ticked since the last report. Answering true consumes the
  /// tick (processing thread).
  bool TakeActivityRequest();
  /// A restored chunk changed the parts `parts` (a set of `RestoredPart`);
  /// the window shows the module's settings and bank path again. Host
  /// threads only: this may wake the window.
  void PostRestoredState(uint32_t parts);

  // ---- The window's thread ------------------------------------------------
  /// Takes the channels whose presets were posted (a bit per channel).
  uint32_t TakePresets() { return PendingPresets.exchange(0, std::memory_order_acq_rel); }
  /// Takes the posted activity counts when any arrived since the last call.
  bool TakeTrackActivity(int16_t (&counts)[16]);
  /// Takes the parts of a restored chunk posted since the last call.
  uint32_t TakeRestoredState() { return PendingRestored.exchange(0, std::memory_order_acq_rel); }
  /// Forgets everything posted so far (a new window starts afresh).
  void Clear();

  /// Set by the window's timer, cleared by the block that reports activity.
  std::atomic<bool> CanShowActivity{false};
  /// True while a window is on screen.
  std::atomic<bool> WindowShown{false};

  /// The view's wake-up for posts from host threads; an empty function
  /// removes it. Called under a lock that `PostRestoredState` also takes, so
  /// once this returns the old wake-up is never called again.
  void SetWaker(std::function<void()> waker);

private:
  std::atomic<uint32_t> PendingPresets{0};
  std::atomic<uint32_t> PendingRestored{0};
  std::atomic<bool> ActivityPosted{false};
  std::atomic<int16_t> Counts[16] = {};
  std::mutex WakerMutex;
  std::function<void()> Waker;
};

}  // namespace vstklm
