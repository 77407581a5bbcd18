// The oracle for the engine's renderer: every voice one sample at a time
// through the rules of one sample (synth/SampleRules.h), its filter one
// sample at a time (FilterStep) and its mix one frame at a time
// (MixFrame), with the block's note-slot bookkeeping written out plainly.
// Whatever the renderer does beyond that (quiet runs, stretches run stage by
// stage, the vector kernels at every level, filters side by side, voices in
// groups, buffers that start empty) must give exactly these bits.
#pragma once

#include <cstdint>

#include "synth/SampleRules.h"
#include "synth/SynthEngine.h"
#include "synth/VoiceRun.h"
#include "synth/simd/FilterLanes.h"
#include "synth/simd/Mixing.h"

namespace vstklm::test {

/// Renders one block of `frames` frames of every sounding voice of `e` into
/// its channel buffers.
inline void ReferencePlayNotes(TSynthEngine& e, uint32_t frames) {
  frames = frames < kMaxBlockFrames ? frames : kMaxBlockFrames;
  for (int c = 0; c < kNumChannels; ++c)
    for (uint32_t i = 0; i < frames; ++i) e.Buffers.chnlBufL[c][i] = e.Buffers.chnlBufR[c][i] = 0.0f;

  for (int32_t s = 0; s < e.Slots.NumNoteEvents; ++s) {
    TNoteEvent& slot = e.Slots.NoteEvents[s];
    if (slot.nWTRz == 0 || slot.WKeyState == NO_KEY) continue;
    const bool held = slot.WKeyState == KEY_DOWN || slot.WKeyState == KEY_HOLD;
    uint32_t lastT = slot.WCount;
    uint32_t lastWait = slot.StartOff;
    float* bufL = e.Buffers.chnlBufL[slot.Chnl & 15];
    float* bufR = e.Buffers.chnlBufR[slot.Chnl & 15];
    for (int vi = 0; vi < slot.nWTRz; ++vi) {
      WNoteWaveRec& v = slot.WTRz[vi];
      if (!v.WHasSound) continue;
      const uint32_t first = held ? slot.StartOn : 0;
      voiceloop::TVoiceRun run;
      voiceloop::BeginRun(run, v, held, slot.WCount, held ? 0 : slot.StartOff);
      for (uint32_t i = first; i < frames; ++i) {
        float in, c, r;
        if (!voiceloop::StepSample(run, in, c, r)) {
          run.sounding = false;
          break;
        }
        const float out = simd::FilterStep(run.lane.h0, run.lane.h1, in, c, r, run.lane.gain, run.lane.limit);
        simd::MixFrame(out, v.WVolumeL, v.WVolumeR, bufL[i], bufR[i]);
      }
      voiceloop::EndRun(run);
      lastT = run.t;
      lastWait = run.wait;
    }
    if (slot.WKeyState == KEY_UP || slot.WKeyState == KEY_CUT) slot.StartOff = static_cast<uint16_t>(lastWait);
    slot.StartOn = 0;
    slot.WCount = lastT;
    bool any = false;
    for (int vi = 0; vi < slot.nWTRz; ++vi) any = any || slot.WTRz[vi].WHasSound;
    if (!any) {
      slot.WKeyState = NO_KEY;
      slot.nWTRz = 0;
    }
  }
}

}  // namespace vstklm::test
