// The seam between the editor adaptor and a platform's window: a view
// draws a `TPluginEditorWindow` inside the host's window and turns the
// user's input into the window's change calls.
#pragma once

#include <memory>

namespace vstklm {

class TPluginEditorWindow;
class TEditorHandOver;

/// One open editor window on screen. Destroying it takes the window off
/// the screen and ends whatever thread it runs on; after that it never
/// touches the model again.
class TEditorView {
public:
  virtual ~TEditorView() = default;

  /// The density the window is laid out for now; 0 when it is the one
  /// `CreateView` was given. A view whose system tells the density per
  /// monitor may lay out for another one, and again when the window moves.
  virtual double PixelsPerInch() const { return 0.0; }

  /// Called by the adaptor before it destroys the view and then `window`:
  /// takes the window off the screen. A view whose thread is, right now,
  /// inside one of the window's handlers further up its stack (a modal
  /// dialog that the host's close request arrived through) cannot destroy
  /// the model under that handler: it takes `window` over, ends the dialog,
  /// answers true and deletes itself and the model once the handler has
  /// returned. The adaptor then lets go of the view without deleting it.
  virtual bool CloseLater(std::unique_ptr<TPluginEditorWindow>& window) {
    (void)window;
    return false;
  }
};

/// Makes views for one platform.
class TEditorViewFactory {
public:
  virtual ~TEditorViewFactory() = default;

  /// The screen's pixels per inch (96 when it cannot be found).
  virtual double ScreenPixelsPerInch() = 0;

  /// Opens a window as a child of the host's window `parent` (a native
  /// window handle) that shows `window` at `pixelsPerInch`. From then on the
  /// view owns the model's thread: it calls the model's change calls,
  /// `DeliverPending` whenever `handOver` wakes it and at every timer tick,
  /// and `ActivityTimerTimer` every 100 ms. It sets `handOver.WindowShown`
  /// while the window is on screen. Answers null when no window could be
  /// made.
  virtual std::unique_ptr<TEditorView> CreateView(TPluginEditorWindow& window,
                                                  TEditorHandOver& handOver, void* parent,
                                                  double pixelsPerInch) = 0;
};

/// Installs the factory editors use from now on (not owned; null: editors
/// keep their model but show no window). Set once at library load.
void SetEditorViewFactory(TEditorViewFactory* factory);
TEditorViewFactory* EditorViewFactory();

}  // namespace vstklm
