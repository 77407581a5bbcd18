// The editor window on Windows: a borderless child of the host's window
// made of the system's own controls. It lives on the thread that opens it
// (the host's user-interface thread), whose message loop runs it.
#pragma once

#include <memory>

#include "editor/EditorView.h"

namespace vstklm::win32 {

/// The Win32 views' factory: the screen's density and a view per open
/// editor.
class TWin32EditorViewFactory : public TEditorViewFactory {
public:
  /// The system's density (96 where the system does not tell it).
  double ScreenPixelsPerInch() override;
  /// Lays the window out for the host window's own density where the
  /// system tells it per monitor, else for `pixelsPerInch`.
  std::unique_ptr<TEditorView> CreateView(TPluginEditorWindow& window, TEditorHandOver& handOver,
                                          void* parent, double pixelsPerInch) override;
};

/// Registers the window classes and installs the factory; called once when
/// the library is loaded.
void InstallWin32Editor();

/// Called when the library is unloaded. Windows still open are destroyed;
/// those of other threads are handed to the system's default window
/// procedure and asked to close, so that no message reaches code that is no
/// longer loaded. Then the classes are unregistered.
void RemoveWin32Editor();

}  // namespace vstklm::win32
