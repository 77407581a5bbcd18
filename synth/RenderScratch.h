// The working buffers of rendering one group of voices over one chunk.
#pragma once

#include "synth/VoiceRun.h"
#include "synth/VoiceStretches.h"

namespace vstklm::render {

/// Filter inputs, coefficients and outputs of every lane and the stages of
/// one stretch: owned by the engine (allocated with it), so that rendering
/// needs neither the heap nor much of the processing thread's stack.
struct TRenderScratch {
  alignas(64) float in[kMaxLanes][kChunk];
  alignas(64) float cArr[kMaxLanes][kChunk];
  alignas(64) float rArr[kMaxLanes][kChunk];
  alignas(64) float out[kMaxLanes][kChunk];
  TStretch stretch;
};

}  // namespace vstklm::render
