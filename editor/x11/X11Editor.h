// Puts the X11 editor in place: the views the editor adaptor opens, and the
// instrument's own dialogs for a desktop without zenity or kdialog.
#pragma once

namespace vstklm::x11 {

/// Installs the X11 view factory and the fallback dialogs; called once when
/// the library is loaded.
void InstallX11Editor();
/// Removes them again (when the library is unloaded).
void RemoveX11Editor();

}  // namespace vstklm::x11
