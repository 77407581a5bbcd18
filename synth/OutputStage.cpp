// Block processing and the output stage.
#include <cstring>

#include "synth/SynthEngine.h"

namespace vstklm {

void TSynthEngine::RenderBlock() {
  if (!replace || !VSTOutputBufferArray) return;
  for (int out = 0; out < 2; ++out) {
    if (VSTOutputBufferArray[out])
      std::memset(VSTOutputBufferArray[out], 0, sizeof(float) * sample_Frames);
  }
}

void TSynthEngine::MixAndOutput() {}

void TSynthEngine::ReportTrackActivity() {}

}  // namespace vstklm
