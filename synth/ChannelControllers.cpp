// Channel controllers and channel state.
#include "synth/SynthEngine.h"

namespace vstklm {

void TSynthEngine::ControlChange(int channel, int controller, int value) {
  (void)channel, (void)controller, (void)value;
}

void TSynthEngine::BankSelect(int channel, int controller, int value) {
  (void)channel, (void)controller, (void)value;
}

void TSynthEngine::ChannelPressure(int channel, int value) { (void)channel, (void)value; }

void TSynthEngine::PitchWheelChange(int channel, int value) { (void)channel, (void)value; }

bool TSynthEngine::ApplyControllerModulators(int channel, int controller, int value) {
  (void)channel, (void)controller, (void)value;
  return false;
}

void TSynthEngine::SetChannelRamp(TCtrlRamp& ramp, int raw, double factor, int channel) {
  (void)ramp, (void)raw, (void)factor, (void)channel;
}

void TSynthEngine::SetChannelPan(int channel, int raw, bool immediate) {
  (void)channel, (void)raw, (void)immediate;
}

void TSynthEngine::AllControllersOff(int chnl) { (void)chnl; }

void TSynthEngine::AllNotesOff(int chnl) { (void)chnl; }

RPresetData* TSynthEngine::Find_Preset1(int track, int bank, int preset) {
  (void)track, (void)bank, (void)preset;
  return nullptr;
}

}  // namespace vstklm
