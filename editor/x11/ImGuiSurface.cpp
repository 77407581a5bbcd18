#include "editor/x11/ImGuiSurface.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl2.h>
#include <sys/stat.h>

#include <cfloat>
#include <chrono>
#include <mutex>

#include "editor/x11/ImGuiLock.h"

namespace vstklm::x11 {

namespace {

// Our own key numbers for ImGui's key map (indices into io.KeysDown).
enum KeyIndex {
  KTab = 1, KLeft, KRight, KUp, KDown, KPageUp, KPageDown, KHome, KEnd, KInsert, KDelete,
  KBackspace, KSpace, KEnter, KEscape, KKeypadEnter, KA, KC, KV, KX, KY, KZ
};

int KeyIndexFor(KeySym sym) {
  switch (sym) {
    case XK_Tab: case XK_ISO_Left_Tab: return KTab;
    case XK_Left: case XK_KP_Left: return KLeft;
    case XK_Right: case XK_KP_Right: return KRight;
    case XK_Up: case XK_KP_Up: return KUp;
    case XK_Down: case XK_KP_Down: return KDown;
    case XK_Page_Up: return KPageUp;
    case XK_Page_Down: return KPageDown;
    case XK_Home: return KHome;
    case XK_End: return KEnd;
    case XK_Insert: return KInsert;
    case XK_Delete: case XK_KP_Delete: return KDelete;
    case XK_BackSpace: return KBackspace;
    case XK_space: return KSpace;
    case XK_Return: return KEnter;
    case XK_Escape: return KEscape;
    case XK_KP_Enter: return KKeypadEnter;
    case XK_a: case XK_A: return KA;
    case XK_c: case XK_C: return KC;
    case XK_v: case XK_V: return KV;
    case XK_x: case XK_X: return KX;
    case XK_y: case XK_Y: return KY;
    case XK_z: case XK_Z: return KZ;
    default: return 0;
  }
}

bool IsFile(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

/// A proportional font from the system when one of the usual ones is
/// there; ImGui's own font otherwise.
void LoadFont(ImGuiIO& io, float pixels) {
  static const char* const kFonts[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/TTF/DejaVuSans.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
  };
  for (const char* f : kFonts)
    if (IsFile(f) && io.Fonts->AddFontFromFileTTF(f, pixels)) return;
  ImFontConfig config;
  config.SizePixels = pixels;
  io.Fonts->AddFontDefault(&config);
}

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

/// Makes `ctx` ImGui's current context while alive, under the lock.
class ContextScope {
public:
  explicit ContextScope(ImGuiContext* ctx) : Lock(ImGuiMutex()), Previous(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ctx);
  }
  ~ContextScope() { ImGui::SetCurrentContext(Previous); }

private:
  std::lock_guard<std::mutex> Lock;
  ImGuiContext* Previous;
};

}  // namespace

TImGuiSurface::TImGuiSurface(Display* display, const Options& options)
    : Dpy(display), W(options.Width), H(options.Height) {
  if (!Dpy || W <= 0 || H <= 0) return;
  int screen = DefaultScreen(Dpy);
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                      GLX_BLUE_SIZE, 8, None};
  XVisualInfo* visual = glXChooseVisual(Dpy, screen, attributes);
  if (!visual) return;
  Window parent = options.Parent != None ? options.Parent : RootWindow(Dpy, screen);
  // The GLX visual may differ from the parent's: a colormap and border
  // pixel of our own avoid BadMatch.
  Colours = XCreateColormap(Dpy, RootWindow(Dpy, screen), visual->visual, AllocNone);
  XSetWindowAttributes wa{};
  wa.colormap = Colours;
  wa.border_pixel = 0;
  wa.background_pixmap = None;
  wa.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                  PointerMotionMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
  Handle = XCreateWindow(Dpy, parent, 0, 0, static_cast<unsigned>(W), static_cast<unsigned>(H), 0,
                         visual->depth, InputOutput, visual->visual,
                         CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &wa);
  if (options.Parent == None) {
    XStoreName(Dpy, Handle, options.Title.c_str());
    DeleteWindow = XInternAtom(Dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(Dpy, Handle, &DeleteWindow, 1);
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = W / 2;
    hints.min_height = H / 2;
    XSetWMNormalHints(Dpy, Handle, &hints);
  }
  Gl = glXCreateContext(Dpy, visual, nullptr, True);
  XFree(visual);
  if (!Gl) return;
  XMapWindow(Dpy, Handle);

  {
    std::lock_guard<std::mutex> lock(ImGuiMutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    Context = ImGui::CreateContext();
    ImGui::SetCurrentContext(Context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing lands in the host's working folder
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    io.ConfigInputTextCursorBlink = false;  // frames are drawn only on change
    io.KeyMap[ImGuiKey_Tab] = KTab;
    io.KeyMap[ImGuiKey_LeftArrow] = KLeft;
    io.KeyMap[ImGuiKey_RightArrow] = KRight;
    io.KeyMap[ImGuiKey_UpArrow] = KUp;
    io.KeyMap[ImGuiKey_DownArrow] = KDown;
    io.KeyMap[ImGuiKey_PageUp] = KPageUp;
    io.KeyMap[ImGuiKey_PageDown] = KPageDown;
    io.KeyMap[ImGuiKey_Home] = KHome;
    io.KeyMap[ImGuiKey_End] = KEnd;
    io.KeyMap[ImGuiKey_Insert] = KInsert;
    io.KeyMap[ImGuiKey_Delete] = KDelete;
    io.KeyMap[ImGuiKey_Backspace] = KBackspace;
    io.KeyMap[ImGuiKey_Space] = KSpace;
    io.KeyMap[ImGuiKey_Enter] = KEnter;
    io.KeyMap[ImGuiKey_Escape] = KEscape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = KKeypadEnter;
    io.KeyMap[ImGuiKey_A] = KA;
    io.KeyMap[ImGuiKey_C] = KC;
    io.KeyMap[ImGuiKey_V] = KV;
    io.KeyMap[ImGuiKey_X] = KX;
    io.KeyMap[ImGuiKey_Y] = KY;
    io.KeyMap[ImGuiKey_Z] = KZ;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    LoadFont(io, options.FontPixels);
    glXMakeCurrent(Dpy, Handle, Gl);
    BackendReady = ImGui_ImplOpenGL2_Init();
    ImGui::SetCurrentContext(previous);
  }
  LastFrameSeconds = NowSeconds();
  Ready = BackendReady;
}

TImGuiSurface::~TImGuiSurface() { Destroy(); }

void TImGuiSurface::Destroy() {
  if (Context) {
    ContextScope scope(Context);
    if (Gl && !WindowGone) glXMakeCurrent(Dpy, Handle, Gl);
    if (BackendReady) ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext(Context);
    Context = nullptr;
  }
  if (Gl) {
    glXMakeCurrent(Dpy, None, nullptr);
    glXDestroyContext(Dpy, Gl);
    Gl = nullptr;
  }
  // A window its parent took with it is gone already; the error that
  // destroying it again raises is absorbed on our connection.
  if (Handle != None) XDestroyWindow(Dpy, Handle);
  Handle = None;
  if (Colours != None) XFreeColormap(Dpy, Colours);
  Colours = None;
  XSync(Dpy, False);
}

void TImGuiSurface::Configure(const std::function<void()>& setup) {
  if (!Context) return;
  ContextScope scope(Context);
  setup();
}

void TImGuiSurface::TakeFocus() {
  if (Handle != None && !WindowGone) XSetInputFocus(Dpy, Handle, RevertToParent, CurrentTime);
}

void TImGuiSurface::Push(const Input& in) {
  // Movements between other input collapse into the last position.
  if (in.What == Input::Motion && !Queue.empty() && Queue.back().What == Input::Motion) {
    Queue.back() = in;
    return;
  }
  Queue.push_back(in);
}

bool TImGuiSurface::HandleEvent(const XEvent& e) {
  switch (e.type) {
    case Expose:
      return e.xexpose.count == 0;
    case ConfigureNotify:
      if (e.xconfigure.width != W || e.xconfigure.height != H) {
        W = e.xconfigure.width;
        H = e.xconfigure.height;
        return true;
      }
      return false;
    case DestroyNotify:
      if (e.xdestroywindow.window == Handle) WindowGone = true;
      return false;
    case ClientMessage:
      if (static_cast<Atom>(e.xclient.data.l[0]) == DeleteWindow) CloseAsked = true;
      return true;
    case MotionNotify:
      Push({Input::Motion, e.xmotion.x, e.xmotion.y});
      return true;
    case LeaveNotify:
      Push({Input::Leave});
      return true;
    case ButtonPress:
    case ButtonRelease: {
      bool down = e.type == ButtonPress;
      unsigned b = e.xbutton.button;
      Push({Input::Motion, e.xbutton.x, e.xbutton.y});
      if (b == Button4 || b == Button5) {
        if (down) Push({Input::Wheel, b == Button4 ? 1 : -1});
        return true;
      }
      if (down) TakeFocus();
      int index = b == Button1 ? 0 : b == Button3 ? 1 : b == Button2 ? 2 : -1;
      if (index >= 0) Push({Input::Button, index, down ? 1 : 0});
      return true;
    }
    case KeyPress:
    case KeyRelease: {
      XKeyEvent key = e.xkey;
      char text[16] = {};
      KeySym sym = NoSymbol;
      int n = XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
      int index = KeyIndexFor(sym);
      if (index) Push({Input::Key, index, e.type == KeyPress ? 1 : 0});
      if (e.type == KeyPress && !(key.state & ControlMask))
        for (int i = 0; i < n; ++i)
          if (static_cast<unsigned char>(text[i]) >= 0x20 && text[i] != 0x7F)
            Push({Input::Char, static_cast<unsigned char>(text[i])});
      // Modifiers travel with the key.
      Push({Input::Key, -1, static_cast<int>(key.state)});
      return true;
    }
    default:
      return false;
  }
}

void TImGuiSurface::FeedInput() {
  ImGuiIO& io = ImGui::GetIO();
  bool buttonChanged[5] = {};
  bool keyChanged[32] = {};
  bool moved = false;
  bool anyButton = false;
  io.MouseWheel = 0.0f;
  while (!Queue.empty()) {
    Input in = Queue.front();
    if (in.What == Input::Button) {
      if (buttonChanged[in.A] || (in.B && moved)) break;
      buttonChanged[in.A] = true;
      anyButton = true;
      io.MouseDown[in.A] = in.B != 0;
    } else if (in.What == Input::Motion || in.What == Input::Leave) {
      if (anyButton) break;
      ImVec2 p = in.What == Input::Leave ? ImVec2(-FLT_MAX, -FLT_MAX)
                                         : ImVec2(static_cast<float>(in.A), static_cast<float>(in.B));
      if (p.x != io.MousePos.x || p.y != io.MousePos.y) moved = true;
      io.MousePos = p;
    } else if (in.What == Input::Wheel) {
      io.MouseWheel += static_cast<float>(in.A);
    } else if (in.What == Input::Key) {
      if (in.A < 0) {
        io.KeyCtrl = (in.B & ControlMask) != 0;
        io.KeyShift = (in.B & ShiftMask) != 0;
        io.KeyAlt = (in.B & Mod1Mask) != 0;
      } else {
        if (keyChanged[in.A]) break;
        keyChanged[in.A] = true;
        io.KeysDown[in.A] = in.B != 0;
      }
    } else if (in.What == Input::Char) {
      io.AddInputCharacter(static_cast<unsigned>(in.A));
    }
    Queue.pop_front();
  }
}

void TImGuiSurface::Frame(const std::function<void()>& draw) {
  if (!Ready || WindowGone) {
    Queue.clear();
    return;
  }
  {
    ContextScope scope(Context);
    if (glXGetCurrentContext() != Gl) glXMakeCurrent(Dpy, Handle, Gl);
    ImGuiIO& io = ImGui::GetIO();
    FeedInput();
    double now = NowSeconds();
    io.DeltaTime = now > LastFrameSeconds ? static_cast<float>(now - LastFrameSeconds) : 1e-4f;
    if (io.DeltaTime <= 0.0f) io.DeltaTime = 1e-4f;
    LastFrameSeconds = now;
    io.DisplaySize = ImVec2(static_cast<float>(W), static_cast<float>(H));
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    // A drawing step that throws leaves no frame half open: its windows
    // are closed and the frame ended, so the next frame starts clean.
    struct FrameEnd {
      bool Drawn = false;
      ~FrameEnd() {
        if (Drawn) return;
        ImGui::ErrorCheckEndFrameRecover(nullptr);
        ImGui::EndFrame();
      }
    } frameEnd;
    draw();
    frameEnd.Drawn = true;
    ImGui::Render();
    glViewport(0, 0, W, H);
    ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  }
  glXSwapBuffers(Dpy, Handle);
}

}  // namespace vstklm::x11
