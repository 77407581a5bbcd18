// The editor window on X11: a borderless child of the host's window with
// its own X connection and its own thread.
#pragma once

#include <memory>

#include "editor/EditorView.h"

namespace vstklm::x11 {

/// The X11 views' factory: the screen's density from $DISPLAY, and a view
/// per open editor.
class TX11EditorViewFactory : public TEditorViewFactory {
public:
  double ScreenPixelsPerInch() override;
  std::unique_ptr<TEditorView> CreateView(TPluginEditorWindow& window, TEditorHandOver& handOver,
                                          void* parent, double pixelsPerInch) override;
};

}  // namespace vstklm::x11
