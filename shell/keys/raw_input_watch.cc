#include "shell/keys/raw_input_watch.h"

#include <glib-unix.h>

#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace vorn::shell {

std::unique_ptr<RawInputWatch> RawInputWatch::open(const std::string& display_name, Handlers handlers) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!display) return nullptr;
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return nullptr;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{};
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  return std::unique_ptr<RawInputWatch>(new RawInputWatch(display, opcode, std::move(handlers)));
}

RawInputWatch::RawInputWatch(Display* display, int opcode, Handlers handlers)
    : display_(display), opcode_(opcode), handlers_(std::move(handlers)) {
  source_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, on_readable, this);
}

RawInputWatch::~RawInputWatch() {
  if (source_) g_source_remove(source_);
  XCloseDisplay(display_);
}

gboolean RawInputWatch::on_readable(gint, GIOCondition condition, gpointer self) {
  auto* watch = static_cast<RawInputWatch*>(self);
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    // The display went away: nothing more will come.
    watch->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  watch->read_events();
  return G_SOURCE_CONTINUE;
}

void RawInputWatch::read_events() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display_, cookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    int type = cookie->evtype;
    int detail = raw->detail;
    bool repeat = (raw->flags & XIKeyRepeat) != 0;
    auto time_ms = static_cast<int64_t>(raw->time);
    XFreeEventData(display_, cookie);
    if ((type == XI_RawKeyPress || type == XI_RawKeyRelease) && !repeat && handlers_.key) {
      KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(detail), 0, 0);
      handlers_.key(static_cast<unsigned>(detail), keysym, type == XI_RawKeyPress, time_ms);
    } else if (type == XI_RawButtonPress && handlers_.button && (detail < 4 || detail > 7)) {
      // Buttons 4 to 7 are the wheel: scrolling is no click.
      Window root = 0, child = 0;
      int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
      unsigned mods = 0;
      if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x, &win_y,
                        &mods)) {
        handlers_.button(root_x, root_y);
      }
    }
  }
}

}  // namespace vorn::shell
