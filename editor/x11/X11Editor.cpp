#include "editor/x11/X11Editor.h"

#include "editor/EditorView.h"
#include "editor/x11/FallbackDialogs.h"
#include "editor/x11/X11EditorView.h"
#include "platform/linux/DesktopDialogs.h"

namespace vstklm::x11 {

namespace {
TX11EditorViewFactory& Factory() {
  static TX11EditorViewFactory factory;
  return factory;
}
}  // namespace

void InstallX11Editor() {
  SetEditorViewFactory(&Factory());
  SetDialogFallbacks(&ShowFallbackMessageBox, &ShowFallbackFileDialog);
}

void RemoveX11Editor() {
  SetDialogFallbacks(nullptr, nullptr);
  SetEditorViewFactory(nullptr);
}

}  // namespace vstklm::x11
