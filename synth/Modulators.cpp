// Modulator evaluation and the per-generator voice setters.
#include "synth/SynthEngine.h"

namespace vstklm {

int32_t TSynthEngine::ModulatorValue(uint8_t curve, int16_t amount, float x) {
  (void)curve, (void)amount, (void)x;
  return 0;
}

void TSynthEngine::ClampGen(int gen, int32_t& value) { (void)gen, (void)value; }

void TSynthEngine::ApplyVelocityKeyModulators(const PCCModulator* list, int count,
                                              WNoteWaveRec& voice, int velocity, int key,
                                              float& velocityGain, int32_t& startOffset,
                                              bool& velocityAttenuation) {
  (void)list, (void)count, (void)voice, (void)velocity, (void)key, (void)velocityGain,
      (void)startOffset, (void)velocityAttenuation;
}

void TSynthEngine::ApplyModulators(const int32_t* amounts, WNoteWaveRec& voice, int channel) {
  (void)amounts, (void)voice, (void)channel;
}

#define VSTKLM_SETTER_STUB(name)                                                  \
  int32_t TSynthEngine::name(WNoteWaveRec& v, int32_t value, int32_t offset) {    \
    (void)v;                                                                      \
    return value + offset;                                                        \
  }
VSTKLM_SETTER_STUB(SetVoiceFilterFc)
VSTKLM_SETTER_STUB(SetVoiceFilterQ)
VSTKLM_SETTER_STUB(SetVoiceDelay)
VSTKLM_SETTER_STUB(SetVoiceAttack)
VSTKLM_SETTER_STUB(SetVoiceHold)
VSTKLM_SETTER_STUB(SetVoiceDecay)
VSTKLM_SETTER_STUB(SetVoiceSustain)
VSTKLM_SETTER_STUB(SetVoiceRelease)
VSTKLM_SETTER_STUB(SetModEnvDelay)
VSTKLM_SETTER_STUB(SetModEnvAttack)
VSTKLM_SETTER_STUB(SetModEnvHold)
VSTKLM_SETTER_STUB(SetModEnvDecay)
VSTKLM_SETTER_STUB(SetModEnvSustain)
VSTKLM_SETTER_STUB(SetModEnvRelease)
VSTKLM_SETTER_STUB(SetModLfoDelay)
VSTKLM_SETTER_STUB(SetModLfoFreq)
VSTKLM_SETTER_STUB(SetVibLfoDelay)
VSTKLM_SETTER_STUB(SetVibLfoFreq)
#undef VSTKLM_SETTER_STUB

}  // namespace vstklm
