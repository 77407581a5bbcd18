// Note scheduling: note-on and note-off, releases and cuts, polyphonic
// pressure, portamento set-up and the controller modulators of a new note.
#pragma once

#include <cstdint>

#include "synth/ChannelState.h"
#include "synth/EngineRate.h"
#include "synth/Modulators.h"
#include "synth/NoteSlots.h"
#include "synth/PresetExchange.h"
#include "synth/VoiceBuilder.h"
#include "synth/VoiceSetters.h"

namespace vstklm {

/// Moves the note slots of one engine through their key states: opens
/// slots for note-ons (building their voices), releases, holds and cuts
/// them, and keeps the per-note gains and pitch in step with the channel.
class TNoteScheduler {
 public:
  TNoteScheduler(TNoteSlots& slots, TChannels& channels, TVoiceBuilder& builder, const TModulators& modulators,
                 const TVoiceSetters& setters, const TEngineRate& rate, TPresetExchange& exchange)
      : Slots(slots),
        Channels(channels),
        Builder(builder),
        Modulators(modulators),
        Setters(setters),
        Rate(rate),
        Exchange(exchange) {}

  /// A note-on at frame `deltaFrames` of the block.
  void NoteOn(int channel, int key, int velocity, int32_t deltaFrames);
  /// A note-off at frame `deltaFrames` of the block.
  void NoteOff(int channel, int key, int32_t deltaFrames);
  /// Polyphonic pressure on one key.
  void PolyPressure(int channel, int key, int value);
  /// Releases the slot (into KEY_HOLD while a pedal holds it, when
  /// `honourPedals`).
  void ReleaseNote(TNoteEvent& slot, bool honourPedals);
  /// Cuts the slot short: a release of at most noteShutOff samples.
  void CutNote(TNoteEvent& slot);
  /// Cuts every slot of a channel 0..15, or of all channels for a negative
  /// channel, at once.
  void AllNotesOff(int chnl);
  /// The slot's voices take the channel's pressure on their key into their
  /// gains.
  void ApplyAftertouch(TNoteEvent& slot);

 private:
  void StartPortamento(TNoteEvent& slot, WNoteWaveRec& voice);
  void ApplyNoteOnModulators(TNoteEvent& slot);

  TNoteSlots& Slots;
  TChannels& Channels;
  TVoiceBuilder& Builder;
  const TModulators& Modulators;
  const TVoiceSetters& Setters;
  const TEngineRate& Rate;
  TPresetExchange& Exchange;
};

}  // namespace vstklm
