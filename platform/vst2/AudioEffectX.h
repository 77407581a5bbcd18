// The VST 2.x extension of the plug-in base: events, names, capabilities,
// pins, MIDI program names and the begin-load requests.
#pragma once

#include <cstdint>

#include "platform/vst2/AudioEffect.h"

namespace vstklm {

/// Plug-in base with the VST 2.x requests and their default answers.
class AudioEffectX : public AudioEffect {
public:
  using AudioEffect::AudioEffect;

  /// The events of the next block; answers 1 when they were taken.
  virtual int32_t ProcessEvents(vst2::VstEvents* /*events*/) { return 0; }
  virtual bool GetProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) {
    return false;
  }
  virtual bool GetInputProperties(int32_t /*index*/, vst2::VstPinProperties* /*p*/) {
    return false;
  }
  virtual bool GetOutputProperties(int32_t /*index*/, vst2::VstPinProperties* /*p*/) {
    return false;
  }
  virtual bool GetEffectName(char* /*name*/) { return false; }
  virtual bool GetVendorString(char* /*text*/) { return false; }
  virtual bool GetProductString(char* /*text*/) { return false; }
  virtual int32_t GetVendorVersion() { return 0; }
  /// 1 yes, -1 no, 0 don't know.
  virtual int32_t CanDo(char* /*text*/) { return 0; }
  virtual int32_t GetVstVersion() { return 2400; }
  virtual int32_t GetPlugCategory();
  virtual int32_t GetTailSize() { return 0; }
  virtual int32_t GetMidiProgramName(int32_t /*channel*/, vst2::MidiProgramName* /*p*/) {
    return 0;
  }
  virtual int32_t GetCurrentMidiProgram(int32_t /*channel*/, vst2::MidiProgramName* /*p*/) {
    return -1;
  }
  virtual int32_t BeginLoadBank(vst2::VstPatchChunkInfo* /*info*/) { return 0; }
  virtual int32_t BeginLoadProgram(vst2::VstPatchChunkInfo* /*info*/) { return 0; }
  virtual int32_t GetNumMidiInputChannels() { return 16; }
  virtual int32_t GetNumMidiOutputChannels() { return 16; }

  /// Asks the host for its product name into `text` (at least 64 bytes).
  bool GetHostProductString(char* text);

  vst2::intptr Dispatcher(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                          float opt) override;
};

}  // namespace vstklm
