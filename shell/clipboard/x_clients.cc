#include "shell/clipboard/x_clients.h"

// The connection's resource base and mask are the display structure's own
// fields, declared for libraries that extend Xlib.
#include <X11/Xlibint.h>

namespace vorn::shell {

platform::ClientId x_client_of(Display* dpy, Window window) {
  // The mask is the server's, the same for every connection to it.
  return static_cast<platform::ClientId>(window & ~dpy->resource_mask);
}

platform::ClientId x_own_client(Display* dpy) { return static_cast<platform::ClientId>(dpy->resource_base); }

std::optional<Window> x_key_window(Display* dpy) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  Window root = DefaultRootWindow(dpy);
  if (focus == None) return std::nullopt;
  if (focus == PointerRoot) {
    // The keys go to the window under the pointer: the deepest one.
    Window at = root;
    for (int depth = 0; depth < 64; depth++) {
      Window r = None, child = None;
      int rx = 0, ry = 0, x = 0, y = 0;
      unsigned mask = 0;
      if (!XQueryPointer(dpy, at, &r, &child, &rx, &ry, &x, &y, &mask) || child == None) break;
      at = child;
    }
    focus = at;
  }
  if (focus == root) return std::nullopt;
  return focus;
}

}  // namespace vorn::shell
