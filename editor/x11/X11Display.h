// Connections to the X server for the editor's windows and dialogs: the
// screen's density, and X errors on our own connections absorbed rather
// than ending the host.
#pragma once

#include <X11/Xlib.h>

namespace vstklm::x11 {

/// The screen density of `display`: the `Xft.dpi` resource when set, else
/// the X server's resolution of the default screen, rounded to whole
/// pixels per inch; 0 when neither gives a sensible value.
double PixelsPerInchOf(Display* display);

/// The density found through a short-lived connection to $DISPLAY; 96 when
/// there is no display.
double QueryScreenPixelsPerInch();

/// An X connection of our own. While any is open, an error handler is
/// installed that swallows (and counts) errors on our connections and
/// passes every other connection's errors on to the handler that was there
/// before. The handler is removed again when the last connection closes
/// (unless someone installed another on top of it meanwhile).
class TX11Connection {
public:
  /// Opens $DISPLAY; `Get()` is null when that fails.
  TX11Connection();
  /// Closes the connection.
  ~TX11Connection();
  TX11Connection(const TX11Connection&) = delete;
  TX11Connection& operator=(const TX11Connection&) = delete;

  Display* Get() const { return Dpy; }
  /// X errors received on this connection so far (call XSync first to be
  /// sure every request was answered).
  unsigned long ErrorCount() const;

private:
  Display* Dpy = nullptr;
  int Slot = -1;
};

}  // namespace vstklm::x11
