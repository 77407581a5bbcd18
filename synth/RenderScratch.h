// The working buffers of rendering one group of voices over one chunk.
#pragma once

#include "synth/StretchPlan.h"
#include "synth/VoiceRun.h"

namespace vstklm::voiceloop {

/// Filter inputs, coefficients and outputs of every lane and the stages of
/// one stretch: owned by the engine (allocated with it), so that rendering
/// needs neither the heap nor much of the processing thread's stack.
struct TRenderScratch {
  // (Each lane's arrays have room for a last group of eight frames that
  // the filters read and write in full.)
  static constexpr uint32_t kRow = kChunk + 8;
  alignas(64) float in[kMaxLanes][kRow];
  alignas(64) float cArr[kMaxLanes][kRow];
  alignas(64) float rArr[kMaxLanes][kRow];
  alignas(64) float out[kMaxLanes][kRow];
  alignas(64) float zeros[kRow];   ///< what lanes that do not run read
  alignas(64) float unused[kRow];  ///< where they write
  TStretch stretch;
};

}  // namespace vstklm::voiceloop
