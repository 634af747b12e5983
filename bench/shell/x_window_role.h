// The role an X window gives itself (WM_WINDOW_ROLE), for the benchmarks that
// find the application's windows by role on the display.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace vorn::bench {

// Empty when the window has none.
inline std::string window_role(Display* display, Window w) {
  Atom role = XInternAtom(display, "WM_WINDOW_ROLE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, w, role, 0, 64, False, XA_STRING, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

}  // namespace vorn::bench
