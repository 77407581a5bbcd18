// The state of the sixteen MIDI channels: one record per channel, and the
// channel that last sent each controller number.
#pragma once

#include "synth/common/ChannelRecords.h"
#include "synth/common/EngineLimits.h"

namespace vstklm {

/// The channel records of one engine. Fields that other threads read or
/// change (bank, program and preset) are reached with SharedLoad and
/// SharedStore.
struct TChannels {
  TChannelState Ch[kNumChannels] = {};
  /// The channel that last sent each controller number, and its value.
  TCCHistoryEntry CCHistory[128] = {};

  TChannelState& operator[](int channel) { return Ch[channel & 0x0F]; }
  const TChannelState& operator[](int channel) const { return Ch[channel & 0x0F]; }
};

}  // namespace vstklm
