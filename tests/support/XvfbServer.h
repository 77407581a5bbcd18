// A private X server (Xvfb with Mesa's software OpenGL) for tests and
// benchmarks that need a display, and small helpers that drive it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitFor.h"

extern char** environ;

namespace vstklm::testing {

/// The full path of a program on $PATH; empty when it is not installed.
inline std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

/// Runs a program with arguments (no shell) and waits for it; answers its
/// exit code (-1 when it could not run).
inline int RunProgram(const std::vector<std::string>& args) {
  std::string program = ProgramOnPath(args[0]);
  if (program.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Keeps Mesa's GLX library loaded for the rest of the process, as it stays
/// in a host that shows windows. Otherwise it leaves with the plug-in
/// library when a test unloads that, and the caches it keeps for the
/// process become unreachable and count as leaks.
inline void KeepGlLibraryLoaded() {
  // The dispatching GLX library with its vendor library, so the two never
  // part.
  static void* dispatch = dlopen("libGLX.so.0", RTLD_NOW | RTLD_NODELETE);
  static void* vendor = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
  // Mesa loads its software driver for each display and unloads it with
  // the last one.
  static void* driver = [] {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/dri", "/usr/lib64/dri"})
      if (void* h = dlopen((std::string(dir) + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE)) return h;
    return static_cast<void*>(nullptr);
  }();
  (void)dispatch;
  (void)vendor;
  (void)driver;
}

/// Xvfb on a free display number, started with -noreset (it would reset
/// when its last client leaves) at the given density; $DISPLAY points at
/// it while the object lives.
class XvfbServer {
public:
  explicit XvfbServer(int dpi = 96, const std::string& screen = "1024x768x24") {
    KeepGlLibraryLoaded();
    std::string program = ProgramOnPath("Xvfb");
    if (program.empty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::string displayFd = std::to_string(fds[1]);
    std::string dpiText = std::to_string(dpi);
    std::vector<std::string> args = {"Xvfb", "-displayfd", displayFd, "-noreset", "-nolisten", "tcp",
                                     "-screen", "0", screen, "-dpi", dpiText};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);  // keeps it open in the child
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      Pid = -1;
      ::close(fds[0]);
      return;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      int r = ::poll(&p, 1, 200);
      if (r <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) return;
    Name = ":" + number;
    const char* old = std::getenv("DISPLAY");
    HadDisplay = old != nullptr;
    if (old) OldDisplay = old;
    setenv("DISPLAY", Name.c_str(), 1);
    Dpy = XOpenDisplay(Name.c_str());
  }
  ~XvfbServer() {
    if (Dpy) XCloseDisplay(Dpy);
    if (Pid > 0) {
      ::kill(Pid, SIGTERM);
      int status;
      ::waitpid(Pid, &status, 0);
    }
    if (!Name.empty()) {
      if (HadDisplay) setenv("DISPLAY", OldDisplay.c_str(), 1);
      else unsetenv("DISPLAY");
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  /// Whether the server runs and the test's own connection is open.
  bool Ok() const { return Dpy != nullptr; }
  /// The test's connection (for parent windows, properties, images).
  Display* Get() const { return Dpy; }
  const std::string& DisplayName() const { return Name; }
  pid_t ServerPid() const { return Pid; }

  /// A mapped top-level window standing in for the host's editor frame.
  Window MakeParent(int x, int y, int w, int h) {
    XSetWindowAttributes wa{};
    wa.background_pixel = BlackPixel(Dpy, DefaultScreen(Dpy));
    wa.override_redirect = True;
    Window win = XCreateWindow(Dpy, RootWindow(Dpy, DefaultScreen(Dpy)), x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWOverrideRedirect, &wa);
    XMapWindow(Dpy, win);
    XSync(Dpy, False);
    return win;
  }

  /// The children of `win`.
  std::vector<Window> Children(Window win) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(Dpy, win, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }

  /// A mapped top-level window whose title is `title`; None when absent.
  Window FindTopLevel(const std::string& title) {
    XSync(Dpy, False);
    for (Window w : Children(RootWindow(Dpy, DefaultScreen(Dpy)))) {
      char* name = nullptr;
      bool match = false;
      if (XFetchName(Dpy, w, &name) && name) match = title == name;
      if (name) XFree(name);
      XWindowAttributes a{};
      if (match && XGetWindowAttributes(Dpy, w, &a) && a.map_state == IsViewable) return w;
    }
    return None;
  }

  /// The colour (0xRRGGBB) at a point of a window.
  unsigned long PixelAt(Window win, int x, int y) {
    XImage* img = XGetImage(Dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  /// A click with the left button at root coordinates (x, y), through
  /// xdotool: a movement first, then the press and release.
  bool Click(int x, int y) {
    // A synchronous move to where the pointer already is would wait for a
    // movement that never comes.
    if (x != PointerX || y != PointerY) {
      if (RunProgram({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}) != 0)
        return false;
      PointerX = x;
      PointerY = y;
    }
    return RunProgram({"xdotool", "click", "1"}) == 0;
  }
  /// Types text into the window that has the keyboard focus.
  bool Type(const std::string& text) { return RunProgram({"xdotool", "type", "--delay", "20", text}) == 0; }
  bool Key(const std::string& key) { return RunProgram({"xdotool", "key", key}) == 0; }
  /// A screenshot of `win` with ImageMagick's import.
  bool Screenshot(Window win, const std::string& path) {
    return RunProgram({"import", "-display", Name, "-window", std::to_string(win), path}) == 0;
  }

private:
  pid_t Pid = -1;
  int PointerX = -1, PointerY = -1;
  std::string Name;
  Display* Dpy = nullptr;
  bool HadDisplay = false;
  std::string OldDisplay;
};

}  // namespace vstklm::testing
