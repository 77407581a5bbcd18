// The editor adaptor the interface layer calls for the host's editor
// requests.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/EditorHandOver.h"
#include "editor/EditorPlugin.h"
#include "editor/EditorView.h"
#include "editor/PluginEditorWindow.h"
#include "platform/vst2/AEffEditor.h"

namespace vstklm {

/// The editor of one plug-in instance: reports the window's size, opens
/// and closes the window (`EditorWin`, drawn by the platform's view), and
/// carries the reports of the processing thread and of restored chunks to
/// it.
///
/// `Open`, `Close` and destruction run on the host's user-interface
/// thread; the `Show*` and `TakeActivityRequest` entries on any thread.
class APluginEditor : public AEffEditor {
public:
  /// `effect` is the plug-in object; it also implements `TEditorPlugin`.
  explicit APluginEditor(AudioEffect* effect);
  /// Closes a window that is still open.
  ~APluginEditor() override;

  bool GetRect(vst2::ERect** rect) override;
  /// Opens the window inside the host's window `ptr` (counted: a window
  /// already open stays and only the count grows). Answers true also when
  /// no window could be shown.
  bool Open(void* ptr) override;
  /// Undoes one `Open`; the last one destroys the window.
  void Close() override;

  /// The plug-in object as the editor sees it (null if it is not one).
  TEditorPlugin* GetPlugin() const;

  // ---- Reports from other threads ----------------------------------------
  /// A channel's preset changed (program change, bank switch).
  void ShowPreset(int track) { HandOver.PostPreset(track); }
  /// Sounding note slots of a channel (processing thread).
  void ShowTrackActivity(int track, int numNotes) { HandOver.PostTrackActivity(track, numNotes); }
  /// Whether the block should report activity now (processing thread).
  bool TakeActivityRequest() { return HandOver.TakeActivityRequest(); }
  /// A restored chunk changed the module's bank path or settings
  /// (`TEditorHandOver::RestoredPart` bits).
  void ShowRestoredState(uint32_t parts) { HandOver.PostRestoredState(parts); }

  /// True while a window exists.
  bool IsOpen() const { return EditorWin != nullptr; }
  /// True while the window is on screen.
  bool IsShown() const { return HandOver.WindowShown.load(); }

  /// The editor rectangle reported to the host.
  vst2::ERect er{};
  /// `Open` calls not yet matched by `Close`.
  int32_t useCount = 0;
  /// The window; null while closed. Only for the window's thread (and for
  /// the host's thread while no view runs it).
  std::unique_ptr<TPluginEditorWindow> EditorWin;

  /// The screen density the window is laid out for.
  double PixelsPerInch() const { return Density; }

  TEditorHandOver& HandOverForTests() { return HandOver; }

private:
  void DestroyWindow();
  /// `er` and the density follow the view's when it laid out for another.
  void FollowViewDensity();

  TEditorHandOver HandOver;
  std::unique_ptr<TEditorView> View;
  double Density = 96.0;
};

}  // namespace vstklm
