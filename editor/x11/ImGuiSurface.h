// An X11 window drawn with Dear ImGui on its own OpenGL (GLX) context: the
// editor's child window and the fallback dialogs' top-level windows.
#pragma once

#include <X11/Xlib.h>

#include <deque>
#include <functional>
#include <string>

struct ImGuiContext;
typedef struct __GLXcontextRec* GLXContext;

namespace vstklm::x11 {

/// A window with an ImGui context of its own. ImGui keeps one current
/// context per process, so every use of a context (creation, each frame,
/// destruction) holds one process-wide lock; the lock is never held while
/// the caller's own code runs outside `Frame`'s drawing function.
///
/// Input: ImGui of this version sees only the state of each mouse button
/// and key at each frame, so the window queues the X events and feeds at
/// most one change per button or key into a frame, and a press that comes
/// after a movement only in the next frame (so the pointer hovers a control
/// before it presses it).
class TImGuiSurface {
public:
  struct Options {
    /// The parent window; None makes a top-level window.
    Window Parent = None;
    int Width = 320, Height = 240;
    float FontPixels = 13.0f;
    /// The title of a top-level window.
    std::string Title;
  };

  TImGuiSurface(Display* display, const Options& options);
  /// Takes the window down in the order that leaves nothing behind.
  ~TImGuiSurface();
  TImGuiSurface(const TImGuiSurface&) = delete;
  TImGuiSurface& operator=(const TImGuiSurface&) = delete;

  /// Whether the window and its context were made.
  bool Ok() const { return Ready; }
  Window Win() const { return Handle; }
  int Width() const { return W; }
  int Height() const { return H; }

  /// Takes one X event meant for this window. Answers true when the window
  /// should be drawn again.
  bool HandleEvent(const XEvent& event);
  /// Whether queued input waits for a frame.
  bool HasQueuedInput() const { return !Queue.empty(); }
  /// The window was destroyed from outside (its parent went away).
  bool Gone() const { return WindowGone; }
  /// The user asked to close the top-level window.
  bool CloseRequested() const { return CloseAsked; }

  /// Draws one frame: feeds the queued input this frame may take, then
  /// calls `draw` between ImGui's NewFrame and Render.
  void Frame(const std::function<void()>& draw);

  /// Runs `setup` with this window's context current (for styles).
  void Configure(const std::function<void()>& setup);

  /// Lets the keyboard reach this window.
  void TakeFocus();

private:
  struct Input {
    enum Kind { Motion, Button, Wheel, Key, Char, Leave } What;
    int A = 0, B = 0;  // position, or button/key and its state, or a character
  };
  void Push(const Input& in);
  void FeedInput();
  void Destroy();

  Display* Dpy;
  Window Handle = None;
  Colormap Colours = None;
  GLXContext Gl = nullptr;
  ImGuiContext* Context = nullptr;
  Atom DeleteWindow = None;
  int W, H;
  bool Ready = false;
  bool WindowGone = false;
  bool CloseAsked = false;
  bool BackendReady = false;
  double LastFrameSeconds = 0.0;
  std::deque<Input> Queue;
};

}  // namespace vstklm::x11
