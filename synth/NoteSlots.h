// The table of note slots: one played note each, owning its voices.
#pragma once

#include <cstdint>

#include "synth/common/EngineLimits.h"
#include "synth/common/VoiceRecords.h"

namespace vstklm {

/// The note slots of one engine: slots 0 .. NumNoteEvents - 1 are in use,
/// in the order the renderer takes them.
struct TNoteSlots {
  int32_t NumNoteEvents = 0;
  TNoteEvent NoteEvents[kNumNoteSlots] = {};
  /// Note-on offsets of the slots while a host block longer than the render
  /// buffers is rendered in pieces.
  uint16_t BlockStartOn[kMaxNoteSlotsInUse] = {};

  TNoteSlots() = default;
  TNoteSlots(const TNoteSlots&) = delete;
  TNoteSlots& operator=(const TNoteSlots&) = delete;
  ~TNoteSlots() { Reset(); }

  /// Empties the table, releasing every voice array.
  void Reset();
  /// Retires the slots whose voices have all fallen silent (releasing
  /// their voice arrays) and closes the gaps from the top; the order of the
  /// slots is not kept.
  void CompactNoteEvents();
  /// Whether some slot of `channel` still has voices.
  bool ChannelSounds(int channel) const;

  /// Whether any voice of the slot still sounds.
  static bool HasSound(const TNoteEvent& slot);
  /// Whether the slot has voices.
  static bool HasVoices(const TNoteEvent& slot) { return slot.nWTRz > 0 && slot.WTRz; }
  /// Whether the slot's key is down or held by a pedal.
  static bool IsHeld(const TNoteEvent& slot) { return slot.WKeyState == KEY_DOWN || slot.WKeyState == KEY_HOLD; }

  /// Calls `each(slot)` for the slots of `channel` that have voices, in slot
  /// order, until it answers false.
  template <typename Each>
  void ForChannelSlots(int channel, Each&& each) {
    for (int32_t s = 0; s < NumNoteEvents; ++s) {
      TNoteEvent& slot = NoteEvents[s];
      if (slot.Chnl == channel && HasVoices(slot) && !each(slot)) return;
    }
  }
};

}  // namespace vstklm
