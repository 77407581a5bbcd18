#include "synth/SynthEngine.h"

#include "reverb/MVerb.h"
#include "synth/RenderScratch.h"

namespace vstklm {

TSynthEngine::TSynthEngine()
    : ScratchVoices(new WNoteWaveRec[kMaxVoicesPerNote]()), RenderScratch(new voiceloop::TRenderScratch()) {}

TSynthEngine::~TSynthEngine() { ResetNow(); }

void TSynthEngine::BuildFilterTables(uint32_t rate) { FilterTables.Build(rate); }

void TSynthEngine::ResetNow() {
  ResetSynth = false;
  for (int32_t i = 0; i < NumNoteEvents; ++i) {
    TNoteEvent& slot = NoteEvents[i];
    delete[] slot.WTRz;
    slot.WTRz = nullptr;
    slot.nWTRz = 0;
  }
  NumNoteEvents = 0;
  // The reverb's tail belongs to the notes just dropped.
  if (MainVerb) MainVerb->Clear();
}

}  // namespace vstklm
