// Which window the platform's modal dialogs on a thread belong to. A modal
// dialog disables its owner, so the user cannot work the window that opened
// it (and the host cannot be clicked into closing it) while it waits.
#pragma once

#include "platform/windows/Win32.h"

namespace vstklm::win32 {

/// While it lives, message boxes and the file dialog shown on this thread
/// are owned by `owner` (scopes nest; the innermost wins).
class DialogOwnerScope {
public:
  explicit DialogOwnerScope(HWND owner);
  ~DialogOwnerScope();
  DialogOwnerScope(const DialogOwnerScope&) = delete;
  DialogOwnerScope& operator=(const DialogOwnerScope&) = delete;

private:
  HWND Previous;
};

/// The owner for a modal dialog shown now on this thread: the innermost
/// scope's window while it still exists, else the thread's active window.
HWND DialogOwner();

}  // namespace vstklm::win32
