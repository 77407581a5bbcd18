// MIDI event intake and note-slot scheduling.
#include "synth/SynthEngine.h"

namespace vstklm {

int32_t TSynthEngine::ProcessEvents(const vst2::VstEvents* ev) {
  (void)ev;
  return 1;
}

void TSynthEngine::CompactNoteEvents() {}

void TSynthEngine::NoteOn(int channel, int key, int velocity, int32_t deltaFrames) {
  (void)channel, (void)key, (void)velocity, (void)deltaFrames;
}

void TSynthEngine::NoteOff(int channel, int key, int32_t deltaFrames) {
  (void)channel, (void)key, (void)deltaFrames;
}

void TSynthEngine::ProgramChange(int channel, int program) { (void)channel, (void)program; }

void TSynthEngine::ReleaseNote(TNoteEvent& slot, bool honourPedals) { (void)slot, (void)honourPedals; }

void TSynthEngine::CutNote(TNoteEvent& slot) { (void)slot; }

void TSynthEngine::ApplyAftertouch(TNoteEvent& slot) { (void)slot; }

void TSynthEngine::StartPortamento(TNoteEvent& slot, WNoteWaveRec& voice) { (void)slot, (void)voice; }

void TSynthEngine::ApplyNoteOnModulators(TNoteEvent& slot) { (void)slot; }

int32_t TSynthEngine::AddSecondarySource(int32_t amount, const TCCModulator& mod, int channel) {
  (void)mod, (void)channel;
  return amount;
}

}  // namespace vstklm
