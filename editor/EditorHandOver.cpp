#include "editor/EditorHandOver.h"

#include <utility>

namespace vstklm {

void TEditorHandOver::PostPreset(int track) {
  if (track < 0 || track > 15) return;
  PendingPresets.fetch_or(1u << track, std::memory_order_acq_rel);
}

void TEditorHandOver::PostTrackActivity(int track, int numNotes) {
  if (track < 0 || track > 15) return;
  int16_t n = numNotes < 0 ? 0 : numNotes > 32767 ? 32767 : static_cast<int16_t>(numNotes);
  Counts[track].store(n, std::memory_order_relaxed);
  ActivityPosted.store(true, std::memory_order_release);
}

bool TEditorHandOver::TakeActivityRequest() {
  if (!WindowShown.load(std::memory_order_acquire)) return false;
  if (!CanShowActivity.load(std::memory_order_relaxed)) return false;
  return CanShowActivity.exchange(false, std::memory_order_acq_rel);
}

bool TEditorHandOver::TakeTrackActivity(int16_t (&counts)[16]) {
  if (!ActivityPosted.exchange(false, std::memory_order_acq_rel)) return false;
  for (int ch = 0; ch < 16; ++ch) counts[ch] = Counts[ch].load(std::memory_order_relaxed);
  return true;
}

void TEditorHandOver::PostRestoredState(uint32_t parts) {
  if (parts == 0) return;
  PendingRestored.fetch_or(parts, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> lock(WakerMutex);
  if (Waker) Waker();
}

void TEditorHandOver::Clear() {
  PendingPresets.store(0);
  PendingRestored.store(0);
  ActivityPosted.store(false);
  for (auto& c : Counts) c.store(0);
  CanShowActivity.store(false);
}

void TEditorHandOver::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(WakerMutex);
  Waker = std::move(waker);
}

}  // namespace vstklm
