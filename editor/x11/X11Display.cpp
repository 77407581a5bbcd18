#include "editor/x11/X11Display.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Log.h"

namespace vstklm::x11 {

namespace {

constexpr int kMaxConnections = 64;

struct ErrorRegistry {
  std::mutex Mutex;
  Display* Displays[kMaxConnections] = {};
  unsigned long Errors[kMaxConnections] = {};
  int Open = 0;
  XErrorHandler Previous = nullptr;
};

ErrorRegistry& Registry() {
  static ErrorRegistry r;
  return r;
}

int OurErrorHandler(Display* display, XErrorEvent* error) {
  ErrorRegistry& r = Registry();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.Mutex);
    for (int i = 0; i < kMaxConnections; ++i)
      if (r.Displays[i] == display) {
        ++r.Errors[i];
        // Logged without asking Xlib for texts: this runs inside Xlib.
        LogFmt("X error %d on request %d.%d (ignored)", static_cast<int>(error->error_code),
               static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
        return 0;
      }
    previous = r.Previous;
  }
  return previous ? previous(display, error) : 0;
}

/// Answers the connection's slot (-1 when all are taken; its errors then
/// still count as ours while any connection is open, see the handler).
int Register(Display* display) {
  ErrorRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  int slot = -1;
  for (int i = 0; i < kMaxConnections; ++i)
    if (!r.Displays[i]) {
      r.Displays[i] = display;
      r.Errors[i] = 0;
      slot = i;
      break;
    }
  if (r.Open++ == 0) r.Previous = XSetErrorHandler(&OurErrorHandler);
  return slot;
}

/// Runs after the connection closed: by slot, since a new connection may
/// already have the same address.
void Unregister(int slot) {
  ErrorRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  if (slot >= 0) r.Displays[slot] = nullptr;
  if (--r.Open == 0) {
    XErrorHandler current = XSetErrorHandler(r.Previous);
    // Someone installed a handler over ours: leave theirs in place.
    if (current != &OurErrorHandler) XSetErrorHandler(current);
    r.Previous = nullptr;
  }
}

/// The value of `Xft.dpi` in the resource string, 0 when absent.
double XftDpi(const char* resources) {
  if (!resources) return 0.0;
  const char* p = resources;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    std::string line(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    if (line.rfind("Xft.dpi:", 0) == 0) {
      double v = std::atof(line.c_str() + 8);
      return v > 0.0 ? v : 0.0;
    }
    if (!end) break;
    p = end + 1;
  }
  return 0.0;
}

}  // namespace

double PixelsPerInchOf(Display* display) {
  if (!display) return 0.0;
  double dpi = XftDpi(XResourceManagerString(display));
  if (!(dpi >= 24.0 && dpi <= 960.0)) {
    int screen = DefaultScreen(display);
    int mm = DisplayWidthMM(display, screen);
    dpi = mm > 0 ? DisplayWidth(display, screen) * 25.4 / mm : 0.0;
  }
  if (!(dpi >= 24.0 && dpi <= 960.0)) return 0.0;
  return std::nearbyint(dpi);
}

double QueryScreenPixelsPerInch() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return 96.0;
  TX11Connection connection;
  double dpi = PixelsPerInchOf(connection.Get());
  return dpi > 0.0 ? dpi : 96.0;
}

TX11Connection::TX11Connection() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return;
  Dpy = XOpenDisplay(nullptr);
  if (Dpy) Slot = Register(Dpy);
}

TX11Connection::~TX11Connection() {
  if (!Dpy) return;
  XSync(Dpy, False);
  Display* d = Dpy;
  Dpy = nullptr;
  XCloseDisplay(d);
  Unregister(Slot);
}

unsigned long TX11Connection::ErrorCount() const {
  ErrorRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  return Slot >= 0 && r.Displays[Slot] == Dpy ? r.Errors[Slot] : 0;
}

}  // namespace vstklm::x11
