// The editor's channel table on Windows: a report list view with the
// system's header, drawn by its parent so that rows have the layout's
// height and the "Playing" cell shows its notes as bars.
#pragma once

#include "platform/windows/Win32.h"
// (after Win32.h, which keeps the seam's names from being renamed)
#include <array>
#include <string>

#include "editor/EditorLayout.h"
#include "editor/PluginEditorWindow.h"

namespace vstklm::win32 {

class TChannelGrid {
public:
  /// Makes the list view in `parent` so that its client area is the
  /// layout's grid: the header row and the 16 channel rows exactly, no
  /// scroll bars. The parent must pass its WM_MEASUREITEM, WM_DRAWITEM and
  /// WM_NOTIFY messages to `Measure`, `Draw` and `Notify`.
  bool Create(HWND parent, int id, const TEditorLayout& layout, HFONT font, HINSTANCE module);
  /// Destroys the list view (the parent's destruction does too).
  void Destroy();
  HWND Window() const { return List; }

  /// Shows the rows; only cells whose text changed are redrawn.
  void Show(const std::array<TTrackRow, 16>& rows);

  /// The row height for the list view's WM_MEASUREITEM (answers whether
  /// the message was the grid's).
  bool Measure(MEASUREITEMSTRUCT* item) const;
  /// Draws one row for the list view's WM_DRAWITEM.
  bool Draw(const DRAWITEMSTRUCT* item) const;
  /// Keeps the columns at their widths: answers true for a header
  /// notification that would resize one (the parent returns TRUE then).
  bool BlocksNotification(const NMHDR* n) const;

  /// Gives the header its own window procedure back; callable from any
  /// thread, for a library that is unloaded while the grid exists.
  void Detach();

private:
  HWND List = nullptr;
  HWND Header = nullptr;
  int RowHeight = 0;
  int HeaderHeight = 0;
  int ColumnW[3] = {};
  std::array<std::array<std::wstring, 3>, 16> Cells;
  bool Filled = false;
};

}  // namespace vstklm::win32
