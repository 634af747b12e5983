#include "shell/keys/x_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace vorn::shell {
namespace {

// The real modifier a key sets in this keymap (Super is usually Mod4, Alt
// Mod1, Num Lock Mod2), or `fallback` when the keymap does not say.
unsigned modifier_of(Display* dpy, KeySym keysym, unsigned fallback) {
  unsigned mask = XkbKeysymToModifiers(dpy, keysym);
  return mask != 0 ? mask : fallback;
}

// Every combination of the lock modifiers, so the shortcut works with Caps
// Lock or Num Lock on.
std::vector<unsigned> lock_variants(unsigned ignored) {
  std::vector<unsigned> out = {0};
  for (unsigned bit = 1; bit != 0 && bit <= ignored; bit <<= 1) {
    if (!(ignored & bit)) continue;
    size_t n = out.size();
    for (size_t i = 0; i < n; ++i) out.push_back(out[i] | bit);
  }
  return out;
}

}  // namespace

XShortcuts::XShortcuts() {
  display_ = gdk_display_get_default();
  if (!display_ || !GDK_IS_X11_DISPLAY(display_)) return;
  root_ = gdk_get_default_root_window();
  Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
  ignored_ = LockMask | modifier_of(dpy, XK_Num_Lock, Mod2Mask);
  gdk_window_add_filter(root_, filter, this);
}

XShortcuts::~XShortcuts() {
  if (!root_) return;
  gdk_window_remove_filter(root_, filter, this);
  gdk_x11_display_error_trap_push(display_);
  for (const Taken& taken : taken_) ungrab(taken);
  gdk_x11_display_error_trap_pop_ignored(display_);
}

void XShortcuts::ungrab(const Taken& taken) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
  Window root = GDK_WINDOW_XID(root_);
  for (unsigned locks : lock_variants(ignored_)) XUngrabKey(dpy, taken.keycode, taken.modifiers | locks, root);
}

bool XShortcuts::grab(const ShortcutCandidate& candidate, std::function<void(EventTime)> on_press) {
  if (!root_) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
  KeySym keysym = XK_a + static_cast<KeySym>(candidate.key - 'a');
  if (candidate.key < 'a' || candidate.key > 'z') return false;
  int keycode = XKeysymToKeycode(dpy, keysym);
  if (keycode == 0) return false;
  unsigned modifiers = 0;
  if (candidate.modifiers & kShortcutSuper) modifiers |= modifier_of(dpy, XK_Super_L, Mod4Mask);
  if (candidate.modifiers & kShortcutAlt) modifiers |= modifier_of(dpy, XK_Alt_L, Mod1Mask);
  if (candidate.modifiers & kShortcutShift) modifiers |= ShiftMask;
  if (candidate.modifiers & kShortcutControl) modifiers |= ControlMask;
  Taken taken{keycode, modifiers, std::move(on_press)};

  Window root = GDK_WINDOW_XID(root_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned locks : lock_variants(ignored_))
    XGrabKey(dpy, keycode, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  // Waits for the server's answer: a combination another client holds comes
  // back as BadAccess here.
  if (gdk_x11_display_error_trap_pop(display_) != 0) {
    // Whatever part of it was taken goes back.
    gdk_x11_display_error_trap_push(display_);
    ungrab(taken);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return false;
  }
  taken_.push_back(std::move(taken));
  return true;
}

GdkFilterReturn XShortcuts::filter(GdkXEvent* gdk_xevent, GdkEvent*, gpointer self) {
  auto* shortcuts = static_cast<XShortcuts*>(self);
  auto* xevent = static_cast<XEvent*>(gdk_xevent);
  // A release is not a press; only presses act.
  if (xevent->type != KeyPress) return GDK_FILTER_CONTINUE;
  unsigned state = xevent->xkey.state & ~shortcuts->ignored_;
  for (const Taken& taken : shortcuts->taken_) {
    if (static_cast<int>(xevent->xkey.keycode) == taken.keycode && state == taken.modifiers) {
      // A copy: the handler may change what is taken.
      std::function<void(EventTime)> on_press = taken.on_press;
      on_press(static_cast<EventTime>(xevent->xkey.time));
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace vorn::shell
