#include "editor/win32/ChannelGrid.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/windows/WideText.h"

namespace vstklm::win32 {

namespace {

// The header keeps its own procedure and the height it is to have in
// window properties, so its subclass procedure needs no other state.
constexpr const wchar_t* kHeaderProc = L"VSTKLM.HeaderProc";
constexpr const wchar_t* kHeaderHeight = L"VSTKLM.HeaderHeight";

/// The colour of the activity bars.
constexpr COLORREF kBars = RGB(109, 213, 117);

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

/// Draws the header as the rows are drawn: flat, its captions at the rows'
/// padding (the system's own margins would cut "CH" in its narrow column).
void PaintHeader(HWND header, HDC dc) {
  RECT all{};
  GetClientRect(header, &all);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF line = GetSysColor(COLOR_BTNSHADOW);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  FillSolid(dc, all, face);
  const int pad = std::max(2, static_cast<int>(all.bottom / 7));
  const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    wchar_t text[64] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    RECT inner{r.left + pad, r.top, r.right - pad, r.bottom - 1};
    DrawTextW(dc, text, -1, &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (i == 0 ? DT_CENTER : DT_LEFT));
    FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, line);
  }
  FillSolid(dc, RECT{all.left, all.bottom - 1, all.right, all.bottom}, line);
  SetTextColor(dc, oldText);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

/// The header at the grid's header height (the list view asks its header
/// for its height with HDM_LAYOUT whenever it lays itself out), drawn by
/// `PaintHeader`. It calls only the system, so nothing is thrown here.
LRESULT CALLBACK HeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  auto original = reinterpret_cast<WNDPROC>(GetPropW(header, kHeaderProc));
  if (!original) return DefWindowProcW(header, message, wParam, lParam);
  switch (message) {
    case HDM_LAYOUT: {
      LRESULT result = CallWindowProcW(original, header, message, wParam, lParam);
      auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
      const int height = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(header, kHeaderHeight)));
      if (layout && layout->prc && layout->pwpos && height > 0) {
        layout->pwpos->cy = height;
        layout->prc->top = layout->pwpos->y + height;
      }
      return result;
    }
    case WM_PAINT: {
      if (wParam) {  // drawing into a given context (printing the window)
        PaintHeader(header, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(header, &ps)) {
        PaintHeader(header, dc);
        EndPaint(header, &ps);
      }
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintHeader(header, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      SetWindowLongPtrW(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
      RemovePropW(header, kHeaderProc);
      RemovePropW(header, kHeaderHeight);
      break;
    default:
      break;
  }
  return CallWindowProcW(original, header, message, wParam, lParam);
}


}  // namespace

bool TChannelGrid::Create(HWND parent, int id, const TEditorLayout& layout, HFONT font,
                          HINSTANCE module) {
  RowHeight = layout.RowHeight;
  HeaderHeight = layout.HeaderHeight;
  for (int c = 0; c < 3; ++c) ColumnW[c] = layout.ColumnW[c];
  Filled = false;

  // Made at no size first: the header's height is set before the list view
  // lays itself out at its real size.
  List = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED |
                             LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                         0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module,
                         nullptr);
  if (!List) return false;
  SendMessageW(List, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int c = 0; c < 3; ++c) {
    std::wstring caption = Widen(editor_text::GridHeader[c]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = caption.data();
    column.cx = ColumnW[c];
    column.iSubItem = c;
    SendMessageW(List, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
  for (int row = 0; row < 16; ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(List, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }

  Header = reinterpret_cast<HWND>(SendMessageW(List, LVM_GETHEADER, 0, 0));
  if (Header) {
    SetPropW(Header, kHeaderHeight, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(HeaderHeight)));
    SetPropW(Header, kHeaderProc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(Header, GWLP_WNDPROC)));
    SetWindowLongPtrW(Header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeaderProc));
  }

  // The client area is the layout's rectangle; the frame lies around it.
  RECT outer{layout.TracksInfoGrid.X, layout.TracksInfoGrid.Y, layout.TracksInfoGrid.Right(),
             layout.TracksInfoGrid.Bottom()};
  AdjustWindowRectEx(&outer, WS_CHILD, FALSE, WS_EX_CLIENTEDGE);
  SetWindowPos(List, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void TChannelGrid::Destroy() {
  if (List) DestroyWindow(List);
  List = nullptr;
  Header = nullptr;
}

void TChannelGrid::Detach() {
  if (!Header) return;
  if (auto original = GetPropW(Header, kHeaderProc)) {
    SetWindowLongPtrW(Header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    RemovePropW(Header, kHeaderProc);
    RemovePropW(Header, kHeaderHeight);
  }
}

void TChannelGrid::Show(const std::array<TTrackRow, 16>& rows) {
  if (!List) return;
  for (int row = 0; row < 16; ++row) {
    const TTrackRow& r = rows[static_cast<size_t>(row)];
    const std::string* texts[3] = {&r.Channel, &r.Playing, &r.Preset};
    for (int col = 0; col < 3; ++col) {
      std::wstring wide = Widen(*texts[col]);
      std::wstring& shown = Cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
      if (Filled && wide == shown) continue;
      shown = wide;
      // The item keeps the text as well, for whoever reads the list.
      LVITEMW item{};
      item.iSubItem = col;
      item.pszText = shown.data();
      SendMessageW(List, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
  }
  Filled = true;
}

bool TChannelGrid::Measure(MEASUREITEMSTRUCT* item) const {
  if (!item || item->CtlType != ODT_LISTVIEW) return false;
  item->itemHeight = static_cast<UINT>(RowHeight);
  return true;
}

bool TChannelGrid::Draw(const DRAWITEMSTRUCT* item) const {
  if (!item || item->CtlType != ODT_LISTVIEW || item->hwndItem != List) return false;
  if (item->itemID >= 16) return true;
  const auto& cells = Cells[item->itemID];
  HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const COLORREF lines = GetSysColor(COLOR_BTNFACE);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(List, WM_GETFONT, 0, 0)));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(dc, text);
  const int pad = std::max(2, RowHeight / 6);

  RECT row = item->rcItem;
  FillSolid(dc, row, back);
  int x = row.left;
  for (int col = 0; col < 3; ++col) {
    RECT cell{x, row.top, x + ColumnW[col], row.bottom};
    x = cell.right;
    if (col == 1) {
      // One bar per "|" of the cell's text.
      const TRect area{cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top};
      for (size_t i = 0; i < cells[1].size(); ++i) {
        const TRect bar = TEditorLayout::ActivityBar(area, static_cast<int>(i), pad);
        FillSolid(dc, RECT{bar.X, bar.Y, bar.Right(), bar.Bottom()}, kBars);
      }
    } else {
      RECT inner{cell.left + pad, cell.top, cell.right - pad, cell.bottom};
      DrawTextW(dc, cells[static_cast<size_t>(col)].c_str(), -1, &inner,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                    (col == 0 ? DT_CENTER : DT_LEFT));
    }
    RECT right{cell.right - 1, cell.top, cell.right, cell.bottom};
    FillSolid(dc, right, lines);
  }
  RECT bottom{row.left, row.bottom - 1, x, row.bottom};
  FillSolid(dc, bottom, lines);
  if (item->itemState & ODS_FOCUS) {
    RECT focus = row;
    focus.right = x;
    DrawFocusRect(dc, &focus);
  }

  SetTextColor(dc, oldText);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  return true;
}

bool TChannelGrid::BlocksNotification(const NMHDR* n) const {
  if (!n || !Header || n->hwndFrom != Header) return false;
  switch (n->code) {
    case HDN_BEGINTRACKW:
    case HDN_BEGINTRACKA:
    case HDN_DIVIDERDBLCLICKW:
    case HDN_DIVIDERDBLCLICKA:
      return true;
    default:
      return false;
  }
}

}  // namespace vstklm::win32
