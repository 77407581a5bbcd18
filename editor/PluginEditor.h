// The editor adaptor the interface layer calls for the host's editor
// requests, and the bank-selection dialog.
#pragma once

#include <atomic>
#include <string>

#include "platform/vst2/AEffEditor.h"

namespace vstklm {

/// Editor adaptor of one plug-in instance. On this platform it reports the
/// editor rectangle and keeps the open count; it shows no window of its own.
class APluginEditor : public AEffEditor {
public:
  explicit APluginEditor(AudioEffect* effect);
  ~APluginEditor() override;

  bool GetRect(vst2::ERect** rect) override;
  bool Open(void* ptr) override;
  void Close() override;

  /// The channel's preset changed (program change, bank switch).
  virtual void ShowPreset(int track) { (void)track; }
  /// Sounding notes per channel, from the processing thread.
  virtual void ShowTrackActivity(int track, int numNotes) { (void)track, (void)numNotes; }
  /// The reverb program was restored from a chunk.
  virtual void SetReverbMode(int mode) { (void)mode; }
  /// True while a window is open.
  bool IsOpen() const { return useCount > 0; }

  /// Set by the window's timer, cleared by the block that reports activity.
  std::atomic<bool> CanShowActivity{false};

  vst2::ERect er{};
  int32_t useCount = 0;
};

/// The modal bank-selection dialog. When the user confirms, `path` becomes
/// the chosen file and the answer is true; otherwise `path` is unchanged.
bool OpenSoundFontDialog(std::string& path);

}  // namespace vstklm
