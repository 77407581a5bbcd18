// The output stage of a block: the ramped channel gains and pan, the
// channel sum, the reverb and the loudness stage, and the host's outputs.
#pragma once

#include <cstdint>

#include "synth/ChannelBuffers.h"
#include "synth/ChannelState.h"
#include "synth/EngineOwner.h"

namespace vstklm {

class TMVerb;

/// The host's output buffers of one processing call.
struct TBlockOutput {
  float* Left = nullptr;   ///< output 0 (null: not written)
  float* Right = nullptr;  ///< output 1 (null: not written)
  uint32_t Frames = 0;
  bool Replace = false;  ///< write the outputs, else add to them
};

/// Mixes `frames` frames (at most kMaxBlockFrames) of the channel buffers
/// into the outputs: each channel scaled by its gains (stepped once a frame
/// while a ramp runs), the channels summed, then the reverb and the
/// loudness stage where `settings` switch them on, and the mix scaled to
/// the host's range. The host never gets a sample that is not finite.
void MixAndOutput(uint32_t frames, TChannels& channels, TChannelBuffers& buffers, TMVerb* reverb,
                  const TOutputSettings& settings, float* outL, float* outR, bool replace);

}  // namespace vstklm
