// Base class of an editor adaptor: the interface layer forwards the host's
// editor requests to these operations.
#pragma once

#include "platform/vst2/VstAbi.h"

namespace vstklm {

class AudioEffect;

/// The editor of one plug-in instance, as the host's editor requests see it.
class AEffEditor {
public:
  explicit AEffEditor(AudioEffect* effect) : Effect(effect) {}
  virtual ~AEffEditor() = default;

  /// Stores a pointer to the editor's rectangle; answers 1 when it did.
  virtual bool GetRect(vst2::ERect** rect) {
    if (rect) *rect = nullptr;
    return false;
  }
  /// Opens the editor inside the host's window `ptr`.
  virtual bool Open(void* ptr) {
    SystemWindow = ptr;
    return false;
  }
  virtual void Close() { SystemWindow = nullptr; }
  virtual void Idle() {}
  virtual bool OnKeyDown(int /*index*/, vst2::intptr /*value*/, float /*opt*/) { return false; }
  virtual bool OnKeyUp(int /*index*/, vst2::intptr /*value*/, float /*opt*/) { return false; }
  virtual bool SetKnobMode(vst2::intptr /*mode*/) { return false; }

  AudioEffect* GetEffect() const { return Effect; }

protected:
  AudioEffect* Effect;
  void* SystemWindow = nullptr;
};

}  // namespace vstklm
