#include "shell/clipboard/xtest_key_sender.h"

#include "shell/clipboard/x_clients.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace vorn::shell {
namespace {

// One connection for one call.
class Connection {
 public:
  explicit Connection(const std::string& name) : dpy_(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {}
  ~Connection() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return dpy_; }

 private:
  Display* dpy_;
};

std::optional<std::string> class_of(Display* dpy, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, w, &hint)) return std::nullopt;
  std::optional<std::string> out;
  if (hint.res_class) out = std::string(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

std::optional<Window> active_window(Display* dpy) {
  Atom prop = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", True);
  if (prop == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<Window> out;
  if (data && type == XA_WINDOW && format == 32 && count == 1) {
    Window w = *reinterpret_cast<Window*>(data);
    if (w != None) out = w;
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

bool XTestKeySender::post(const platform::KeyStroke& stroke) {
  Connection conn(display_);
  Display* dpy = conn.get();
  if (!dpy) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) return false;
  KeyCode key = XKeysymToKeycode(dpy, stroke.keysym);
  KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
  KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
  if (key == 0 || (stroke.ctrl && ctrl == 0) || (stroke.shift && shift == 0)) return false;
  std::vector<KeyCode> held;
  if (stroke.ctrl) held.push_back(ctrl);
  if (stroke.shift) held.push_back(shift);
  bool ok = true;
  for (KeyCode m : held) ok = XTestFakeKeyEvent(dpy, m, True, CurrentTime) && ok;
  ok = XTestFakeKeyEvent(dpy, key, True, CurrentTime) && ok;
  ok = XTestFakeKeyEvent(dpy, key, False, CurrentTime) && ok;
  for (auto it = held.rbegin(); it != held.rend(); ++it) ok = XTestFakeKeyEvent(dpy, *it, False, CurrentTime) && ok;
  XSync(dpy, False);
  return ok;
}

std::optional<std::string> XTestKeySender::focused_window_class() {
  Connection conn(display_);
  Display* dpy = conn.get();
  if (!dpy) return std::nullopt;
  if (std::optional<Window> active = active_window(dpy)) {
    if (std::optional<std::string> found = class_of(dpy, *active)) return found;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  Window root = DefaultRootWindow(dpy);
  // The focus may sit on a child of the program's top-level window; its class
  // is on the nearest window above that has one.
  for (int depth = 0; focus != None && focus != PointerRoot && focus != root && depth < 64; depth++) {
    if (std::optional<std::string> found = class_of(dpy, focus)) return found;
    Window r = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, focus, &r, &parent, &children, &n)) break;
    if (children) XFree(children);
    focus = parent;
  }
  return std::nullopt;
}

std::optional<platform::ClientId> XTestKeySender::focused_client() {
  Connection conn(display_);
  Display* dpy = conn.get();
  if (!dpy) return std::nullopt;
  std::optional<Window> window = x_key_window(dpy);
  if (!window) return std::nullopt;
  return x_client_of(dpy, *window);
}

}  // namespace vorn::shell
