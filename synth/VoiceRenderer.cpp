// Voice rendering: one block of every sounding voice into the channel buffers.
#include <cstring>

#include "synth/SynthEngine.h"

namespace vstklm {

void TSynthEngine::PlayNotes_Complete() {
  const uint32_t frames = sample_Frames < kMaxBlockFrames ? sample_Frames : kMaxBlockFrames;
  for (int c = 0; c < kNumChannels; ++c) {
    std::memset(chnlBufL[c], 0, sizeof(float) * frames);
    std::memset(chnlBufR[c], 0, sizeof(float) * frames);
  }
}

float TSynthEngine::ApplyVoiceFilter(WNoteWaveRec& voice, float input) {
  LP_FILTER& f = voice.WlpFilter;
  f.history_0 = static_cast<float>(static_cast<double>(f.history_0) +
                                   (static_cast<double>(input) - f.history_1) * f.c);
  f.history_1 = static_cast<float>(static_cast<double>(f.history_1) + f.history_0);
  f.history_0 = static_cast<float>(static_cast<double>(f.history_0) * f.r);
  return static_cast<float>(static_cast<double>(f.Gain) * f.history_1);
}

}  // namespace vstklm
