#include "platform/vst2/AudioEffectX.h"

namespace vstklm {

int32_t AudioEffectX::GetPlugCategory() {
  return (GetAeffect()->flags & vst2::effFlagsIsSynth) ? vst2::kPlugCategSynth
                                                       : vst2::kPlugCategUnknown;
}

bool AudioEffectX::GetHostProductString(char* text) {
  if (!text) return false;
  *text = 0;
  return CallHost(vst2::audioMasterGetProductString, 0, 0, text) != 0;
}

vst2::intptr AudioEffectX::Dispatcher(vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                      void* ptr, float opt) {
  using namespace vst2;
  switch (opcode) {
    case effProcessEvents:
      return ptr ? ProcessEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
    case effString2Parameter:
      return 0;
    case effGetNumProgramCategories:
      return 1;
    case effGetProgramNameIndexed:
      return ptr && GetProgramNameIndexed(static_cast<int32_t>(value), index,
                                          static_cast<char*>(ptr))
                 ? 1
                 : 0;
    case effConnectInput:
    case effConnectOutput:
      return 1;
    case effGetInputProperties:
      return ptr && GetInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      return ptr && GetOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return GetPlugCategory();
    case effGetEffectName:
      return ptr && GetEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr && GetVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr && GetProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return GetVendorVersion();
    case effCanDo:
      return CanDo(static_cast<char*>(ptr));
    case effGetTailSize:
      return GetTailSize();
    case effKeysRequired:
      return 1;
    case effGetVstVersion:
      return GetVstVersion();
    case effEditKeyDown:
      return Editor && Editor->OnKeyDown(index, value, opt) ? 1 : 0;
    case effEditKeyUp:
      return Editor && Editor->OnKeyUp(index, value, opt) ? 1 : 0;
    case effSetEditKnobMode:
      return Editor && Editor->SetKnobMode(value) ? 1 : 0;
    case effGetMidiProgramName:
      return GetMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
    case effGetCurrentMidiProgram:
      return GetCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
    case effBeginLoadBank:
      return ptr ? BeginLoadBank(static_cast<VstPatchChunkInfo*>(ptr)) : -1;
    case effBeginLoadProgram:
      return ptr ? BeginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr)) : -1;
    case effGetNumMidiInputChannels:
      return GetNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
      return GetNumMidiOutputChannels();
    default:
      return AudioEffect::Dispatcher(opcode, index, value, ptr, opt);
  }
}

}  // namespace vstklm
