// Voice construction: from a new note and the channel's preset to voices.
#include "synth/SynthEngine.h"

namespace vstklm {

int TSynthEngine::CreateWave(TNoteEvent* eventData, RPresetData* currPreset) {
  (void)currPreset;
  if (eventData) {
    delete[] eventData->WTRz;
    eventData->WTRz = nullptr;
    eventData->nWTRz = 0;
  }
  return 0;
}

int32_t TSynthEngine::GetGenValue(int gen, bool* present) const {
  (void)gen;
  if (present) *present = false;
  return 0;
}

}  // namespace vstklm
