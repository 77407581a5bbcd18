#include "platform/vst2/AudioEffect.h"

#include <cstring>

namespace vstklm {

AudioEffect::AudioEffect(vst2::AudioMasterCallback audioMaster, int32_t numPrograms,
                         int32_t numParams)
    : AudioMaster(audioMaster) {
  std::memset(&Ceffect, 0, sizeof(Ceffect));
  Ceffect.magic = vst2::kEffectMagic;
  Ceffect.dispatcher = &AudioEffect::DispatchEntry;
  Ceffect.process = &AudioEffect::ProcessEntry;
  Ceffect.setParameter = &AudioEffect::SetParameterEntry;
  Ceffect.getParameter = &AudioEffect::GetParameterEntry;
  Ceffect.numPrograms = numPrograms;
  Ceffect.numParams = numParams;
  Ceffect.numInputs = 1;
  Ceffect.numOutputs = 2;
  Ceffect.ioRatio = 1.0f;
  Ceffect.object = this;
  Ceffect.uniqueID = vst2::FourCC('N', 'o', 'E', 'f');
  Ceffect.version = 1;
  Ceffect.processReplacing = &AudioEffect::ProcessReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

vst2::intptr AudioEffect::CallHost(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                   void* ptr, float opt) {
  if (!AudioMaster) return 0;
  return AudioMaster(&Ceffect, opcode, index, value, ptr, opt);
}

vst2::intptr AudioEffect::GetMasterVersion() { return CallHost(vst2::audioMasterVersion); }

vst2::intptr AudioEffect::Dispatcher(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                     void* ptr, float opt) {
  using namespace vst2;
  switch (opcode) {
    case effOpen:
      Open();
      return 0;
    case effClose:
      Close();
      delete this;
      return 1;
    case effSetProgram:
      if (value >= 0 && value < Ceffect.numPrograms) SetProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return GetProgram();
    case effSetProgramName:
      SetProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) GetProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) GetParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) GetParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) GetParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu:
      return static_cast<intptr>(GetVu() * 32767.0f);
    case effSetSampleRate:
      SetSampleRate(opt);
      return 0;
    case effSetBlockSize:
      SetBlockSize(static_cast<int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value)
        Resume();
      else
        Suspend();
      return 0;
    case effEditGetRect:
      return Editor && Editor->GetRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      return Editor && Editor->Open(ptr) ? 1 : 0;
    case effEditClose:
      if (Editor) Editor->Close();
      return 0;
    case effEditIdle:
      if (Editor) Editor->Idle();
      return 0;
    case effIdentify:
      return FourCC('N', 'v', 'E', 'f');
    case effGetChunk:
      return GetChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      return SetChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
      return 0;
  }
}

vst2::intptr AudioEffect::DispatchEntry(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index,
                                        vst2::intptr value, void* ptr, float opt) {
  if (!e || !e->object) return 0;
  return static_cast<AudioEffect*>(e->object)->Dispatcher(opcode, index, value, ptr, opt);
}

void AudioEffect::ProcessEntry(vst2::AEffect* e, float** inputs, float** outputs,
                               vst2::int32 frames) {
  if (!e || !e->object) return;
  static_cast<AudioEffect*>(e->object)->Process(inputs, outputs, frames);
}

void AudioEffect::ProcessReplacingEntry(vst2::AEffect* e, float** inputs, float** outputs,
                                        vst2::int32 frames) {
  if (!e || !e->object) return;
  static_cast<AudioEffect*>(e->object)->ProcessReplacing(inputs, outputs, frames);
}

void AudioEffect::SetParameterEntry(vst2::AEffect* e, vst2::int32 index, float value) {
  if (!e || !e->object) return;
  static_cast<AudioEffect*>(e->object)->SetParameter(index, value);
}

float AudioEffect::GetParameterEntry(vst2::AEffect* e, vst2::int32 index) {
  if (!e || !e->object) return 0.0f;
  return static_cast<AudioEffect*>(e->object)->GetParameter(index);
}

}  // namespace vstklm
