#include "editor/win32/Win32EditorView.h"

#include "platform/windows/Win32.h"
// (after Win32.h, which keeps the seam's names from being renamed)
#include <commctrl.h>

#include <atomic>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "editor/EditorHandOver.h"
#include "editor/EditorLayout.h"
#include "editor/PluginEditorWindow.h"
#include "editor/WindowGuard.h"
#include "editor/win32/ChannelGrid.h"
#include "platform/Log.h"
#include "platform/windows/DialogOwner.h"
#include "platform/windows/WideText.h"

namespace vstklm::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"VSTKLMEditor";
constexpr const wchar_t* kTooltipClass = L"VSTKLMTooltip";
constexpr const wchar_t* kPageClass = L"VSTKLMEditorPage";
/// Posted by the hand-over when a host thread has something to show.
constexpr UINT kWakeMessage = WM_APP + 1;
/// Sent by a host thread that closes the window of another thread.
constexpr UINT kCloseMessage = WM_APP + 2;
constexpr UINT_PTR kActivityTimer = 1;

enum ControlId : int {
  IdTabs = 100,
  IdReset,
  IdVersion,
  IdSoundFontLabel,
  IdBankPath,
  IdChange,
  IdReverbGroup,
  IdReverbCheck,
  IdReverbFirst,  // the five reverb buttons by program number - 1
  IdLoudnessGroup = IdReverbFirst + 5,
  IdLoudnessCheck,
  IdLoudnessEdit,
  IdLoudnessSpin,
  IdGrid,
};

/// The module holding this code (the plug-in DLL).
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

/// A function of a system DLL that older systems may lack.
template <typename Fn>
Fn SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

/// The density of `window` where the system tells it per window (0 where
/// it does not).
UINT WindowDpi(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto dpiForWindow = SystemFunction<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
  return dpiForWindow ? dpiForWindow(window) : 0;
}

/// True while the process is ending: its other threads are gone already
/// and their windows go with the process.
bool ProcessIsEnding() {
  using ShutdownInProgress = BOOLEAN(WINAPI*)();
  const auto inProgress = SystemFunction<ShutdownInProgress>(L"ntdll.dll", "RtlDllShutdownInProgress");
  return inProgress && inProgress();
}

/// The system's default window procedure, from the system's own DLL (not
/// through this module, which may be going away when it is used).
WNDPROC SystemDefaultProc() {
  return SystemFunction<WNDPROC>(L"user32.dll", "DefWindowProcW");
}

/// A tab page: it paints the page's colour (its brush is the window's user
/// data) behind the page's controls, and hands their notifications to the
/// editor's window (whose procedure guards their handling). It calls only
/// the system, so nothing is thrown here.
LRESULT CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      return SendMessageW(GetParent(page), message, wParam, lParam);
    case WM_PRINTCLIENT:
      if (!(lParam & PRF_ERASEBKGND)) break;
      [[fallthrough]];
    case WM_ERASEBKGND: {
      RECT all{};
      GetClientRect(page, &all);
      auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(page, GWLP_USERDATA));
      FillRect(reinterpret_cast<HDC>(wParam), &all, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    default:
      break;
  }
  return DefWindowProcW(page, message, wParam, lParam);
}

class TWin32EditorView;

// The open views, for the library's unload. Plain data without constructor
// or destructor: it is still intact while the library's static objects are
// destroyed.
SRWLOCK LiveLock = SRWLOCK_INIT;
TWin32EditorView* LiveViews = nullptr;

/// One open editor window.
class TWin32EditorView final : public TEditorView {
public:
  TWin32EditorView(TPluginEditorWindow& window, TEditorHandOver& handOver, double dpi)
      : Model(&window), HandOver(handOver), Density(dpi), Layout(EditorLayoutFor(dpi)) {}

  ~TWin32EditorView() override {
    Unlink();
    TakeOffScreen();
    if (HWND w = Hwnd.load()) {
      if (OnWindowThread(w)) DestroyWindow(w);
      else CutLoose(w);
    }
    if (Font) DeleteObject(Font);
    DropPageBrush();
  }

  TWin32EditorView(const TWin32EditorView&) = delete;
  TWin32EditorView& operator=(const TWin32EditorView&) = delete;

  /// Makes the window in `parent`, with its controls, timer and wake-up;
  /// answers whether it came up.
  bool Open(HWND parent) {
    HWND w = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                             Layout.Width, Layout.Height, parent, nullptr, ThisModule(), this);
    if (!w) {
      LogFmt("Editor window could not be created (error %d)", static_cast<int>(GetLastError()));
      return false;
    }
    CreateControls();
    Sync();
    SetTimer(w, kActivityTimer, 100, nullptr);
    HandOver.SetWaker([w] { PostMessageW(w, kWakeMessage, 0, 0); });
    HandOver.WindowShown.store(true);
    ShowWindow(w, SW_SHOWNA);
    Link();
    return true;
  }

  double PixelsPerInch() const override { return Density.load(); }

  bool CloseLater(std::unique_ptr<TPluginEditorWindow>& window) override {
    Unlink();
    HWND w = Hwnd.load();
    if (!w || !IsWindow(w)) {
      TakeOffScreen();
      return false;
    }
    if (OnWindowThread(w)) return CloseOnOwnThread(&window, 0);
    // The window's thread closes it between two of its messages.
    CloseTarget = &window;
    DWORD_PTR deferred = 0;
    if (SendMessageTimeoutW(w, kCloseMessage, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, 10000, &deferred))
      return deferred != 0;
    ReleaseHandOver();
    if (!IsWindow(w)) return false;  // its thread ended, and the window with it
    // The window's thread does not answer (it waits for this one, or
    // hangs): the window is cut loose and closes by the system's default
    // procedure, and this view and the model stay alive, unowned, in case
    // that thread is inside them.
    CutLoose(w);
    Adopted = std::move(window);
    return true;
  }

  /// The library is being unloaded with this window open.
  void Unload() {
    HWND w = Hwnd.load();
    if (!w) return;
    if (OnWindowThread(w)) DestroyWindow(w);
    else CutLoose(w);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* created = static_cast<TWin32EditorView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
      created->Hwnd.store(hwnd);
    }
    auto* view = reinterpret_cast<TWin32EditorView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!view) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Nothing may touch the view after this: the sender of a close waits
    // for this return before it deletes the view.
    return view->Dispatch(hwnd, message, wParam, lParam);
  }

  // The list of open views (under LiveLock).
  TWin32EditorView* PrevLive = nullptr;
  TWin32EditorView* NextLive = nullptr;
  bool Linked = false;

private:
  static bool OnWindowThread(HWND w) { return GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId(); }

  void Link() {
    AcquireSRWLockExclusive(&LiveLock);
    NextLive = LiveViews;
    if (LiveViews) LiveViews->PrevLive = this;
    LiveViews = this;
    Linked = true;
    ReleaseSRWLockExclusive(&LiveLock);
  }

  void Unlink() {
    AcquireSRWLockExclusive(&LiveLock);
    if (Linked) {
      if (PrevLive) PrevLive->NextLive = NextLive;
      else LiveViews = NextLive;
      if (NextLive) NextLive->PrevLive = PrevLive;
      PrevLive = NextLive = nullptr;
      Linked = false;
    }
    ReleaseSRWLockExclusive(&LiveLock);
  }

  /// Every message of the window. `Depth` counts the messages being
  /// handled on this thread's stack: a close that arrives while one of them
  /// waits in a modal loop is finished when the outermost returns.
  ///
  /// Each message is one step of the window's thread: what its handling
  /// throws is reported and goes no further (an exception must never
  /// unwind through the system's message dispatch), and the message gets
  /// the system's default answer. After repeated failures the window
  /// closes; the instrument carries on.
  LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ++Depth;
    LRESULT result = 0;
    if (!RunWindowStep(*Model, [&] { result = Handle(hwnd, message, wParam, lParam); })) {
      result = DefWindowProcW(hwnd, message, wParam, lParam);
      if (++Faults == kWindowFaultLimit) {
        LogStr("Editor window closed after repeated errors");
        TakeOffScreen();
        EndOwnDialogs();
        FaultClosePending = true;
      }
    }
    if (--Depth == 0 && ClosePending) {
      ClosePending = false;
      if (HWND w = Hwnd.load()) DestroyWindow(w);
      delete this;
    } else if (Depth == 0 && FaultClosePending) {
      // The view stays until the host closes the editor; only its window
      // goes.
      FaultClosePending = false;
      if (HWND w = Hwnd.load()) DestroyWindow(w);
    }
    return result;
  }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        if (lParam) OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
      case WM_NOTIFY:
        return OnNotify(reinterpret_cast<const NMHDR*>(lParam));
      case WM_MEASUREITEM:
        if (Grid.Measure(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return TRUE;
        break;
      case WM_DRAWITEM:
        if (Grid.Draw(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
        break;
      case WM_TIMER:
        if (wParam == kActivityTimer) OnTick(true);
        return 0;
      case kWakeMessage:
        OnTick(false);
        return 0;
      case kCloseMessage:
        return CloseOnOwnThread(CloseTarget, 1) ? 1 : 0;
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        if (HBRUSH brush = PageBackground(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
          return reinterpret_cast<LRESULT>(brush);
        break;
      case WM_THEMECHANGED:
      case WM_SYSCOLORCHANGE:
        MakePageBrush();
        for (HWND page : Pages)
          if (page) SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(PageBrush));
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
      case WM_DPICHANGED_AFTERPARENT:
        if (const UINT dpi = WindowDpi(hwnd); dpi > 0 && dpi != Density.load()) Relayout(dpi);
        return 0;
      case WM_DESTROY:
        // The tooltip window belongs to the host's top-level window (a
        // child window cannot own one), so it goes with this one by hand.
        if (Tips) DestroyWindow(Tips);
        Tips = nullptr;
        break;
      case WM_NCDESTROY:
        // Also when the host destroys its window first: from here on
        // nothing reaches the model through this window.
        TakeOffScreen();
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        Hwnd.store(nullptr);
        ForgetControls();
        break;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  /// The close on the window's thread, `own` of whose messages are this
  /// close's own. Answers true when it waits for a handler that runs
  /// further up the stack; the view then owns `window`.
  bool CloseOnOwnThread(std::unique_ptr<TPluginEditorWindow>* window, int own) {
    TakeOffScreen();
    if (Depth > own && window && *window) {
      Adopted = std::move(*window);
      ClosePending = true;
      EndOwnDialogs();
      return true;
    }
    if (HWND w = Hwnd.load()) DestroyWindow(w);
    return false;
  }

  /// Stops the wake-up, the timer and the hand-over and hides the window:
  /// nothing of the hand-over is used after this.
  void TakeOffScreen() {
    ReleaseHandOver();
    if (HWND w = Hwnd.load(); w && OnWindowThread(w)) {
      KillTimer(w, kActivityTimer);
      ShowWindow(w, SW_HIDE);
    }
  }

  /// The hand-over's part of `TakeOffScreen`, which any thread may do.
  void ReleaseHandOver() {
    if (OffScreen.exchange(true)) return;
    HandOver.SetWaker(nullptr);
    HandOver.WindowShown.store(false);
  }

  /// Ends the modal dialogs a handler of this window opened (they belong to
  /// the window's top-level window), as the user does with their close
  /// box: the file dialog answers "cancelled", a message box its default.
  void EndOwnDialogs() {
    if (!DialogRoot) return;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM root) -> BOOL {
          wchar_t cls[16] = {};
          GetClassNameW(w, cls, 16);
          if (std::wcscmp(cls, L"#32770") == 0 && GetWindow(w, GW_OWNER) == reinterpret_cast<HWND>(root))
            PostMessageW(w, WM_CLOSE, 0, 0);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(DialogRoot));
  }

  /// Leaves the window to the system: the default procedure takes its
  /// messages and closes it. Works from any thread. The common controls'
  /// library stays loaded for the rest of the process, since its controls
  /// in the window may outlive this library (which may be the only one that
  /// loaded it).
  void CutLoose(HWND w) {
    HMODULE controls = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"comctl32.dll", &controls);
    Grid.Detach();
    if (WNDPROC proc = SystemDefaultProc())
      for (HWND page : Pages)
        if (page) SetWindowLongPtrW(page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    if (WNDPROC proc = SystemDefaultProc()) SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    PostMessageW(w, WM_CLOSE, 0, 0);
    Hwnd.store(nullptr);
  }

  // ---- Controls ---------------------------------------------------------------

  /// A control at the layout's rectangle `r` (window coordinates), in the
  /// window itself or in one of its pages.
  HWND Make(const wchar_t* cls, const std::string& text, DWORD style, const TRect& r, int id, DWORD exStyle = 0,
            HWND page = nullptr) {
    HWND parent = page ? page : Hwnd.load();
    POINT at{r.X, r.Y};
    if (page) MapWindowPoints(Hwnd.load(), page, &at, 1);
    HWND w = CreateWindowExW(exStyle, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, at.x, at.y, r.W, r.H,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
    if (w) {
      SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
      Controls.push_back(w);
    }
    return w;
  }

  int Px(double design) const { return static_cast<int>(std::nearbyint(design * Layout.Scale)); }

  /// A banner check box as wide as its box and caption, so the group's
  /// frame shows beside it.
  TRect BannerRect(const TRect& r, const char* caption) const {
    int width = r.H + Px(6) + TextWidth(caption);
    return TRect{r.X, r.Y, width < r.W ? width : r.W, r.H};
  }

  int TextWidth(const char* text) const {
    HDC dc = GetDC(Hwnd.load());
    if (!dc) return 0;
    HGDIOBJ old = SelectObject(dc, Font);
    std::wstring wide = Widen(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(Hwnd.load(), dc);
    return size.cx;
  }

  int FontHeight() const {
    HDC dc = GetDC(Hwnd.load());
    if (!dc) return Layout.ReverbCheck.H;
    HGDIOBJ old = SelectObject(dc, Font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(Hwnd.load(), dc);
    return metrics.tmHeight;
  }

  void CreateControls() {
    // Setting up a control may notify its parent (the up-down control
    // writes its number into the edit field): none of that is the user's.
    SyncingSpan syncing(Syncing);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = -static_cast<LONG>(std::lround(Layout.FontPixels));
    face.lfWidth = 0;
    if (Font) DeleteObject(Font);
    Font = CreateFontIndirectW(&face);

    const TEditorLayout& l = Layout;
    // The tab control spans its headers and the page frame; each page is a
    // window of its own over the frame's inside, holding the page's
    // controls and painting the page's colour behind them.
    const TRect tabs{l.tabSoundFont.X, l.tabSoundFont.Y, l.PageArea.Right() - l.tabSoundFont.X,
                     l.PageArea.Bottom() - l.tabSoundFont.Y};
    Tabs = Make(WC_TABCONTROLW, "", WS_CLIPSIBLINGS | WS_TABSTOP, tabs, IdTabs);
    SendMessageW(Tabs, TCM_SETITEMSIZE, 0, MAKELPARAM(0, l.tabSoundFont.H));
    SendMessageW(Tabs, TCM_SETPADDING, 0, MAKELPARAM(Px(8), Px(3)));
    for (int page = 0; page < 2; ++page) {
      std::wstring caption = Widen(page == 0 ? editor_text::TabSoundFont : editor_text::TabEffects);
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = caption.data();
      SendMessageW(Tabs, TCM_INSERTITEMW, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&item));
    }
    MakePageBrush();
    for (HWND& page : Pages) {
      page = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", WS_CHILD | WS_VISIBLE, PageRect.left, PageRect.top,
                             PageRect.right - PageRect.left, PageRect.bottom - PageRect.top, Hwnd.load(), nullptr,
                             ThisModule(), nullptr);
      if (page) SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(PageBrush));
      Controls.push_back(page);
    }
    HWND soundFontPage = Pages[TEditorControls::SoundFontPage];
    HWND effectsPage = Pages[TEditorControls::EffectsPage];
    Reset = Make(WC_BUTTONW, editor_text::Reset, BS_PUSHBUTTON | WS_TABSTOP, l.btnReset, IdReset);
    Version = Make(WC_STATICW, "", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, l.paVersion, IdVersion,
                   WS_EX_STATICEDGE);

    SoundFontPage = {Make(WC_STATICW, editor_text::SoundFontLabel, SS_LEFT | SS_NOPREFIX, l.lblSoundFont,
                          IdSoundFontLabel, 0, soundFontPage)};
    BankPath = Make(WC_STATICW, "", SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX | SS_CENTERIMAGE,
                    l.stDefaultSoundFont, IdBankPath, WS_EX_STATICEDGE, soundFontPage);
    Change = Make(WC_BUTTONW, editor_text::Change, BS_PUSHBUTTON | WS_TABSTOP, l.btnDefaultSoundfont, IdChange, 0,
                  soundFontPage);
    SoundFontPage.push_back(BankPath);
    SoundFontPage.push_back(Change);

    // The group boxes' frames pass through the middle of their banner check
    // boxes.
    const int half = FontHeight() / 2;
    auto groupRect = [&](const TRect& group, const TRect& check) {
      const int top = check.CenterY() - half;
      return TRect{group.X, top, group.W, group.Bottom() - top};
    };
    HWND reverbGroup = Make(WC_BUTTONW, "", BS_GROUPBOX | WS_CLIPSIBLINGS, groupRect(l.RzGBReverb, l.ReverbCheck),
                            IdReverbGroup, 0, effectsPage);
    ReverbCheck = Make(WC_BUTTONW, editor_text::Reverb, BS_CHECKBOX | WS_TABSTOP,
                       BannerRect(l.ReverbCheck, editor_text::Reverb), IdReverbCheck, 0, effectsPage);
    EffectsPage = {reverbGroup, ReverbCheck};
    for (int i = 0; i < 5; ++i) {
      ReverbButtons[i] = Make(WC_BUTTONW, editor_text::ReverbPrograms[i],
                              BS_RADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), l.ReverbButtons[i],
                              IdReverbFirst + i, 0, effectsPage);
      EffectsPage.push_back(ReverbButtons[i]);
    }
    HWND loudnessGroup = Make(WC_BUTTONW, "", BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS,
                              groupRect(l.RzGBLoudness, l.LoudnessCheck), IdLoudnessGroup, 0, effectsPage);
    LoudnessCheck = Make(WC_BUTTONW, editor_text::Loudness, BS_CHECKBOX | WS_TABSTOP,
                         BannerRect(l.LoudnessCheck, editor_text::Loudness), IdLoudnessCheck, 0, effectsPage);
    LoudnessEdit = Make(WC_EDITW, "", ES_NUMBER | ES_CENTER | WS_TABSTOP, l.nbLoudness, IdLoudnessEdit,
                        WS_EX_CLIENTEDGE, effectsPage);
    SendMessageW(LoudnessEdit, EM_SETLIMITTEXT, 1, 0);
    const TRect spin{l.SpinUp.X, l.SpinUp.Y, l.SpinUp.W, l.SpinDown.Bottom() - l.SpinUp.Y};
    LoudnessSpin = Make(UPDOWN_CLASSW, "", UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, spin, IdLoudnessSpin, 0,
                        effectsPage);
    SendMessageW(LoudnessSpin, UDM_SETRANGE32, 1, 8);
    SendMessageW(LoudnessSpin, UDM_SETPOS32, 0, Model->Controls().nbLoudness);
    SendMessageW(LoudnessSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(LoudnessEdit), 0);
    EffectsPage.insert(EffectsPage.end(), {loudnessGroup, LoudnessCheck, LoudnessEdit, LoudnessSpin});

    // Frames under what they frame, so they never paint over it.
    for (HWND frame : {reverbGroup, loudnessGroup, Tabs})
      SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    if (Grid.Create(Hwnd.load(), IdGrid, l, Font, ThisModule())) Controls.push_back(Grid.Window());

    // Tooltips without a drop shadow; the Reset button has none.
    Tips = CreateWindowExW(WS_EX_TOPMOST, kTooltipClass, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd.load(), nullptr,
                           ThisModule(), nullptr);
    if (Tips) {
      SendMessageW(Tips, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
      std::wstring hint = Widen(editor_text::ChangeHint);
      TTTOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;  // the size every version of the control takes
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = Hwnd.load();
      tool.uId = reinterpret_cast<UINT_PTR>(Change);
      tool.lpszText = hint.data();
      SendMessageW(Tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ShownPage = -1;
    ShownVersion = ShownBankPath = "\x01";
  }

  void DestroyControls() {
    if (Tips) DestroyWindow(Tips);
    Grid.Destroy();
    for (HWND w : Controls)
      if (w != Grid.Window() && IsWindow(w)) DestroyWindow(w);
    ForgetControls();
  }

  /// The controls are gone (with their parent, or destroyed above).
  void ForgetControls() {
    Controls.clear();
    SoundFontPage.clear();
    EffectsPage.clear();
    Tabs = Reset = Version = BankPath = Change = nullptr;
    ReverbCheck = LoudnessCheck = LoudnessEdit = LoudnessSpin = Tips = nullptr;
    for (HWND& b : ReverbButtons) b = nullptr;
    for (HWND& page : Pages) page = nullptr;
    Grid = TChannelGrid();
  }

  /// The window moved to a screen of another density: everything is laid
  /// out anew for it.
  void Relayout(UINT dpi) {
    Density.store(dpi);
    Layout = EditorLayoutFor(dpi);
    DestroyControls();
    SetWindowPos(Hwnd.load(), nullptr, 0, 0, Layout.Width, Layout.Height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    Sync();
  }

  /// Where the tab control's page lies (`PageRect`), and the page's colour
  /// as a brush: the pages' windows and their controls paint their
  /// background with it, so they show the page's own colour (which a theme
  /// may make other than the window's). The colour is taken from the tab
  /// control's own drawing, at a corner of its page.
  void MakePageBrush() {
    DropPageBrush();
    if (!Tabs) return;
    RECT client{};
    GetClientRect(Tabs, &client);
    RECT page = client;
    SendMessageW(Tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    PageRect = page;
    MapWindowPoints(Tabs, Hwnd.load(), reinterpret_cast<POINT*>(&PageRect), 2);
    HDC screen = GetDC(Tabs);
    if (!screen) return;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    if (memory && bitmap) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
      SendMessageW(Tabs, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
      const COLORREF colour = GetPixel(memory, page.left + 2, page.bottom - 3);
      SelectObject(memory, old);
      if (colour != CLR_INVALID) {
        PageColour = colour;
        PageBrush = CreateSolidBrush(colour);
      }
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(Tabs, screen);
  }

  void DropPageBrush() {
    if (PageBrush) DeleteObject(PageBrush);
    PageBrush = nullptr;
  }

  /// The background for a control's WM_CTLCOLOR* message: the page's
  /// colour for a control on a page; null for the others (the system's
  /// default then).
  HBRUSH PageBackground(HDC dc, HWND control) const {
    if (!PageBrush) return nullptr;
    auto onPage = [control](const std::vector<HWND>& page) {
      for (HWND w : page)
        if (w == control) return true;
      return false;
    };
    if (!onPage(SoundFontPage) && !onPage(EffectsPage)) return nullptr;
    SetBkColor(dc, PageColour);
    return PageBrush;
  }

  /// Marks the window's own changes to its controls, so the notifications
  /// they cause are not taken for the user's; ends also when a step throws
  /// on the way, so the window keeps taking input.
  struct SyncingSpan {
    bool& Flag;
    const bool Before;
    explicit SyncingSpan(bool& flag) : Flag(flag), Before(flag) { Flag = true; }
    ~SyncingSpan() { Flag = Before; }
    SyncingSpan(const SyncingSpan&) = delete;
    SyncingSpan& operator=(const SyncingSpan&) = delete;
  };

  /// Shows the model's control states; only what differs is touched.
  void Sync() {
    if (!Hwnd.load() || OffScreen) return;
    const TEditorControls& c = Model->Controls();
    ShownRevision = Model->Revision();
    SyncingSpan syncing(Syncing);
    if (static_cast<int>(SendMessageW(Tabs, TCM_GETCURSEL, 0, 0)) != c.ActivePage)
      SendMessageW(Tabs, TCM_SETCURSEL, static_cast<WPARAM>(c.ActivePage), 0);
    if (ShownPage != c.ActivePage) {
      for (int page = 0; page < 2; ++page) ShowWindow(Pages[page], page == c.ActivePage ? SW_SHOWNA : SW_HIDE);
      ShownPage = c.ActivePage;
    }
    SetText(Version, c.paVersion, ShownVersion);
    SetText(BankPath, c.stDefaultSoundFont, ShownBankPath);
    SetCheck(ReverbCheck, c.ReverbChecked);
    for (int i = 0; i < 5; ++i) {
      SetCheck(ReverbButtons[i], c.ReverbButton == i + 1);
      SetEnabled(ReverbButtons[i], c.ReverbControlsEnabled());
    }
    SetCheck(LoudnessCheck, c.LoudnessChecked);
    SetEnabled(LoudnessEdit, c.LoudnessControlsEnabled());
    SetEnabled(LoudnessSpin, c.LoudnessControlsEnabled());
    const std::wstring number = std::to_wstring(c.nbLoudness);
    wchar_t shown[8] = {};
    GetWindowTextW(LoudnessEdit, shown, 8);
    // A field the user emptied to type anew stays empty while it has the
    // focus; it shows the value again when the user leaves it.
    const bool typing = shown[0] == L'\0' && GetFocus() == LoudnessEdit;
    if (number != shown && !typing) SetWindowTextW(LoudnessEdit, number.c_str());
    if (static_cast<int>(SendMessageW(LoudnessSpin, UDM_GETPOS32, 0, 0)) != c.nbLoudness)
      SendMessageW(LoudnessSpin, UDM_SETPOS32, 0, c.nbLoudness);
    Grid.Show(c.Rows);
  }

  static void SetText(HWND w, const std::string& text, std::string& shown) {
    if (text == shown) return;
    SetWindowTextW(w, Widen(text).c_str());
    shown = text;
  }
  static void SetCheck(HWND w, bool checked) {
    const WPARAM state = checked ? BST_CHECKED : BST_UNCHECKED;
    if (static_cast<WPARAM>(SendMessageW(w, BM_GETCHECK, 0, 0)) != state) SendMessageW(w, BM_SETCHECK, state, 0);
  }
  static void SetEnabled(HWND w, bool enabled) {
    if ((IsWindowEnabled(w) != FALSE) != enabled) EnableWindow(w, enabled ? TRUE : FALSE);
  }

  // ---- Input ------------------------------------------------------------------

  /// The timer (`timer`) or a wake-up from a host thread: what was handed
  /// over is shown. Not while a handler of this window waits in a modal
  /// dialog further up: the window shows it once the handler is done.
  void OnTick(bool timer) {
    if (OffScreen || Depth > 1) return;
    if (timer) Model->ActivityTimerTimer();
    Model->DeliverPending();
    if (Model->Revision() != ShownRevision) Sync();
  }

  void OnCommand(int id, int code, HWND control) {
    if (Syncing || OffScreen) return;
    // Only what a user can do counts: a disabled control takes no input.
    if (!IsWindowEnabled(control)) return;
    if (code == BN_CLICKED) {
      OnClick(id);
    } else if (id == IdLoudnessEdit && code == EN_CHANGE) {
      wchar_t text[8] = {};
      GetWindowTextW(LoudnessEdit, text, 8);
      // An emptied field waits for the next digit; the box limits the value.
      if (text[0] < L'0' || text[0] > L'9') return;
      Model->SetLoudnessValue(static_cast<int>(std::wcstol(text, nullptr, 10)));
    } else if (id != IdLoudnessEdit || code != EN_KILLFOCUS) {
      return;  // (leaving the field shows its value again, below)
    }
    // A close that came in during a modal dialog of a handler waits for the
    // end of this message; nothing is shown any more.
    if (!ClosePending) Sync();
  }

  void OnClick(int id) {
    // The bank dialog and the bank reader's message boxes belong to the
    // host's window that holds this one.
    DialogRoot = GetAncestor(Hwnd.load(), GA_ROOT);
    DialogOwnerScope owner(DialogRoot);
    TPluginEditorWindow& m = *Model;
    const TEditorControls& c = m.Controls();
    // The buttons do not change their own state: the model decides, and
    // the window shows what it decided.
    if (id == IdReverbCheck) m.SetReverbChecked(!c.ReverbChecked);
    else if (id >= IdReverbFirst && id < IdReverbFirst + 5) m.SelectReverbButton(id - IdReverbFirst + 1);
    else if (id == IdLoudnessCheck) m.SetLoudnessChecked(!c.LoudnessChecked);
    else if (id == IdChange) m.ClickChange();  // the modal bank dialog runs inside
    else if (id == IdReset) m.ClickReset();
  }

  LRESULT OnNotify(const NMHDR* n) {
    if (!n) return 0;
    if (Grid.BlocksNotification(n)) return TRUE;
    if (n->hwndFrom == Tabs && n->code == static_cast<UINT>(TCN_SELCHANGE) && !Syncing && !OffScreen) {
      Model->SelectPage(static_cast<int>(SendMessageW(Tabs, TCM_GETCURSEL, 0, 0)));
      Sync();
    }
    return 0;
  }

  TPluginEditorWindow* Model;
  TEditorHandOver& HandOver;
  std::atomic<double> Density;
  TEditorLayout Layout;
  std::atomic<HWND> Hwnd{nullptr};
  HFONT Font = nullptr;

  HWND Tabs = nullptr, Reset = nullptr, Version = nullptr, BankPath = nullptr, Change = nullptr;
  HWND ReverbCheck = nullptr, LoudnessCheck = nullptr, LoudnessEdit = nullptr, LoudnessSpin = nullptr;
  HWND ReverbButtons[5] = {};
  /// The pages' windows by page number.
  HWND Pages[2] = {};
  HWND Tips = nullptr;
  HBRUSH PageBrush = nullptr;
  COLORREF PageColour = 0;
  RECT PageRect{};
  TChannelGrid Grid;
  std::vector<HWND> Controls, SoundFontPage, EffectsPage;

  int ShownPage = -1;
  std::string ShownVersion, ShownBankPath;
  uint64_t ShownRevision = 0;
  bool Syncing = false;

  // Closing (see `Dispatch` and `CloseLater`).
  int Depth = 0;
  std::atomic<bool> OffScreen{false};
  bool ClosePending = false;
  /// Failed steps so far, and whether the window closes for them once the
  /// handlers on the stack are done.
  int Faults = 0;
  bool FaultClosePending = false;
  HWND DialogRoot = nullptr;
  std::unique_ptr<TPluginEditorWindow>* CloseTarget = nullptr;
  std::unique_ptr<TPluginEditorWindow> Adopted;
};

}  // namespace

double TWin32EditorViewFactory::ScreenPixelsPerInch() {
  using DpiForSystem = UINT(WINAPI*)();
  if (auto dpiForSystem = SystemFunction<DpiForSystem>(L"user32.dll", "GetDpiForSystem")) {
    if (const UINT dpi = dpiForSystem(); dpi > 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96.0;
}

std::unique_ptr<TEditorView> TWin32EditorViewFactory::CreateView(TPluginEditorWindow& window,
                                                                 TEditorHandOver& handOver, void* parent,
                                                                 double pixelsPerInch) {
  HWND host = static_cast<HWND>(parent);
  if (!host || !IsWindow(host)) return nullptr;
  if (const UINT dpi = WindowDpi(host); dpi > 0) pixelsPerInch = dpi;
  auto view = std::make_unique<TWin32EditorView>(window, handOver, pixelsPerInch);
  if (!view->Open(host)) return nullptr;
  return view;
}

void InstallWin32Editor() {
  static TWin32EditorViewFactory factory;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS |
                                                     ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &TWin32EditorView::WindowProc;
  cls.hInstance = ThisModule();
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  cls.lpszClassName = kWindowClass;
  RegisterClassExW(&cls);
  WNDCLASSEXW page = cls;
  page.lpfnWndProc = &PageProc;
  page.hbrBackground = nullptr;
  page.lpszClassName = kPageClass;
  RegisterClassExW(&page);
  // The tooltips: the system's class without its drop shadow.
  WNDCLASSEXW tips{};
  tips.cbSize = sizeof tips;
  if (GetClassInfoExW(nullptr, TOOLTIPS_CLASSW, &tips)) {
    tips.style &= ~static_cast<UINT>(CS_DROPSHADOW | CS_GLOBALCLASS);
    tips.hInstance = ThisModule();
    tips.lpszClassName = kTooltipClass;
    RegisterClassExW(&tips);
  }
  SetEditorViewFactory(&factory);
}

void RemoveWin32Editor() {
  SetEditorViewFactory(nullptr);
  if (!ProcessIsEnding()) {
    AcquireSRWLockExclusive(&LiveLock);
    TWin32EditorView* views = LiveViews;
    LiveViews = nullptr;
    for (TWin32EditorView* v = views; v; v = v->NextLive) v->Linked = false;
    ReleaseSRWLockExclusive(&LiveLock);
    while (views) {
      TWin32EditorView* next = views->NextLive;
      views->PrevLive = views->NextLive = nullptr;
      views->Unload();
      views = next;
    }
  }
  UnregisterClassW(kWindowClass, ThisModule());
  UnregisterClassW(kPageClass, ThisModule());
  UnregisterClassW(kTooltipClass, ThisModule());
}

}  // namespace vstklm::win32
