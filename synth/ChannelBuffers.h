// The render buffers of the sixteen channels: the voice renderer adds each
// channel's voices into them, the output stage mixes them.
#pragma once

#include "synth/common/EngineLimits.h"

namespace vstklm {

/// One block of every channel, [channel][frame], in 16-bit sample units.
struct TChannelBuffers {
  alignas(64) float chnlBufL[kNumChannels][kMaxBlockFrames] = {};
  alignas(64) float chnlBufR[kNumChannels][kMaxBlockFrames] = {};
};

}  // namespace vstklm
