// Channel controllers and channel state: control change, bank select,
// channel pressure, pitch wheel, program change, the ramped channel gains
// and pan, the controller reset and the preset lookup with fallbacks.
#pragma once

#include <cstdint>

#include "synth/ChannelState.h"
#include "synth/EngineOwner.h"
#include "synth/EngineRate.h"
#include "synth/Modulators.h"
#include "synth/NoteScheduler.h"
#include "synth/NoteSlots.h"
#include "synth/PresetExchange.h"
#include "synth/VoiceSetters.h"

namespace vstklm {

struct RPresetData;

/// The controllers of the sixteen channels of one engine: they change the
/// channel records and reach the channel's sounding voices (through the
/// note scheduler, the modulators and the setters).
class TChannelControllers {
 public:
  TChannelControllers(TChannels& channels, TNoteSlots& slots, TNoteScheduler& scheduler,
                      const TModulators& modulators, const TVoiceSetters& setters, const TEngineRate& rate,
                      TPresetExchange& exchange, TEngineOwner& owner)
      : Channels(channels),
        Slots(slots),
        Scheduler(scheduler),
        Modulators(modulators),
        Setters(setters),
        Rate(rate),
        Exchange(exchange),
        Owner(owner) {}

  void ControlChange(int channel, int controller, int value);
  void BankSelect(int channel, int controller, int value);
  void ChannelPressure(int channel, int value);
  /// `value` is the most significant 7 bits of the wheel position.
  void PitchWheelChange(int channel, int value);
  /// Exchanges the channel's preset for the one of `program` in its bank,
  /// while no block renders and no other exchange runs (at most 1000 ms
  /// wait; past it the channel keeps its preset).
  void ProgramChange(int channel, int program);
  /// One channel 0..15, or all of them for a negative channel.
  void AllControllersOff(int chnl);
  /// The preset for the request from the owner's current bank, with
  /// fallbacks; null when none. Stores the bank and program found into the
  /// channel `track` (when it is one).
  RPresetData* Find_Preset1(int track, int bank, int preset);

  /// Answers whether any modulator had the controller as primary source.
  bool ApplyControllerModulators(int channel, int controller, int value);
  /// A negative channel requests an immediate set.
  void SetChannelRamp(TCtrlRamp& ramp, int raw, double factor, int channel);
  void SetChannelPan(int channel, int raw, bool immediate);

 private:
  template <typename Ramp>
  void RampTo(Ramp& ramp, int raw, double factor, int channel, bool immediate);

  TChannels& Channels;
  TNoteSlots& Slots;
  TNoteScheduler& Scheduler;
  const TModulators& Modulators;
  const TVoiceSetters& Setters;
  const TEngineRate& Rate;
  TPresetExchange& Exchange;
  TEngineOwner& Owner;
};

}  // namespace vstklm
