// Modulator evaluation: the transfer curves, the note-on pass over a new
// voice's velocity and key modulators, and the amounts of one controller-
// time evaluation applied to a voice.
#pragma once

#include <cstdint>

#include "synth/ChannelState.h"
#include "synth/VoiceSetters.h"
#include "synth/common/CCModulator.h"
#include "synth/common/VoiceRecords.h"

namespace vstklm {

/// The modulators of one engine; voices reach their generators through the
/// engine's setters, controller sources through the channels' history.
class TModulators {
 public:
  TModulators(const TVoiceSetters& setters, const TChannels& channels) : Setters(setters), Channels(channels) {}

  /// The transfer function of curve `curve` at x, times amount, rounded.
  /// (The amount is a 16-bit value; a wider argument keeps sums of two
  /// sources from wrapping.)
  static int32_t ModulatorValue(uint8_t curve, int32_t amount, float x);

  /// The note-on pass over the velocity and key modulators of a new voice:
  /// their sums reach the voice's generators, their start offset
  /// `startOffset`, their attenuation `velocityGain` (and
  /// `velocityAttenuation` tells whether one of them attenuates by velocity).
  void ApplyVelocityKeyModulators(const PCCModulator* list, int count, WNoteWaveRec& voice, int velocity, int key,
                                  float& velocityGain, int32_t& startOffset, bool& velocityAttenuation) const;

  /// Applies one evaluation's amounts (entry k for voice.CCModulators[k]);
  /// a fine tune counts in units of `wheelFactor` cents.
  void ApplyModulators(const int32_t* amounts, WNoteWaveRec& voice, double wheelFactor) const;

  /// The amount plus the secondary controller source's contribution.
  int32_t AddSecondarySource(int32_t amount, const TCCModulator& mod, int channel) const;

 private:
  const TVoiceSetters& Setters;
  const TChannels& Channels;
};

}  // namespace vstklm
