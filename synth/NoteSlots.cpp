#include "synth/NoteSlots.h"

namespace vstklm {

void TNoteSlots::Reset() {
  for (int32_t i = 0; i < NumNoteEvents; ++i) {
    TNoteEvent& slot = NoteEvents[i];
    delete[] slot.WTRz;
    slot.WTRz = nullptr;
    slot.nWTRz = 0;
  }
  NumNoteEvents = 0;
}

bool TNoteSlots::HasSound(const TNoteEvent& slot) {
  if (!slot.WTRz) return false;
  for (int v = 0; v < slot.nWTRz; ++v)
    if (slot.WTRz[v].WHasSound) return true;
  return false;
}

bool TNoteSlots::ChannelSounds(int channel) const {
  for (int32_t s = 0; s < NumNoteEvents; ++s)
    if (NoteEvents[s].Chnl == channel && HasVoices(NoteEvents[s])) return true;
  return false;
}

void TNoteSlots::CompactNoteEvents() {
  if (NumNoteEvents <= 2) return;
  int32_t live = 0;
  for (int32_t s = 0; s < NumNoteEvents; ++s) {
    TNoteEvent& slot = NoteEvents[s];
    if (HasSound(slot)) {
      ++live;
    } else {
      delete[] slot.WTRz;
      slot = TNoteEvent{};
    }
  }
  if (live == 0) {
    NumNoteEvents = 0;
    return;
  }
  // Fill each gap from the top; the order of the slots is not kept.
  int32_t j = 0;
  int32_t top = NumNoteEvents - 1;
  while (j != NumNoteEvents) {
    if (NoteEvents[j].WKeyState != NO_KEY) {
      ++j;
      continue;
    }
    while (top > j && NoteEvents[top].WKeyState == NO_KEY) --top;
    if (top <= j) break;
    NoteEvents[j] = NoteEvents[top];
    NoteEvents[top] = TNoteEvent{};
  }
  NumNoteEvents = j;
}

}  // namespace vstklm
