#include "shell/pill/pill_panel.h"

#include "shell/app/app_config.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vorn::shell {
namespace {

PillRect rect_of(const GdkRectangle& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

// The desktop's present text scale (1 for 100 %).
double text_scale_now() {
  int dpi = -1;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return text_scale_of_xft_dpi(dpi);
}

}  // namespace

PillPanel::PillPanel(AppWindows& windows, AppState& state) : windows_(windows), state_(state) {
  screen_ = gdk_screen_get_default();
  if (screen_) {
    size_changed_ = g_signal_connect(screen_, "size-changed", G_CALLBACK(on_screen_changed), this);
    monitors_changed_ = g_signal_connect(screen_, "monitors-changed", G_CALLBACK(on_screen_changed), this);
  }
  // A new text scale zooms the page: the dot takes its new size.
  settings_ = gtk_settings_get_default();
  if (settings_)
    scale_changed_ = g_signal_connect_swapped(settings_, "notify::gtk-xft-dpi", G_CALLBACK(+[](PillPanel* self) {
                                                self->replace();
                                              }),
                                              this);
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    // Every window mapped or restacked on the screen is told of on the root.
    root_ = gdk_get_default_root_window();
    gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root_, on_root_event, this);
  }
}

PillPanel::~PillPanel() {
  if (size_changed_) g_signal_handler_disconnect(screen_, size_changed_);
  if (monitors_changed_) g_signal_handler_disconnect(screen_, monitors_changed_);
  if (scale_changed_) g_signal_handler_disconnect(settings_, scale_changed_);
  if (root_) gdk_window_remove_filter(root_, on_root_event, this);
}

void PillPanel::on_screen_changed(GdkScreen*, gpointer self) { static_cast<PillPanel*>(self)->replace(); }

void PillPanel::place(bool expanded) {
  GtkWindow* window = windows_.find(kPill);
  if (!window) return;
  // The monitor is the one the window is on: a window never shown has none
  // until it exists on the display.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(gdk_window_get_display(native), native) : nullptr;
  GdkRectangle frame{};
  GdkRectangle work{};
  // Both in logical points already.
  if (monitor) {
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
  }
  // Both forms grow with the text scale, which zooms the page inside: the
  // page keeps the room it is laid out for, as far as the screen allows.
  double scale = text_scale_now();
  PillForm form = expanded ? expanded_pill(scale, rect_of(work)) : collapsed_pill(scale);
  // The window is not resizable: its size request is its size, and it is
  // what the form test reads (a resize reaches the window's allocation only
  // once the display has answered).
  gtk_widget_set_size_request(GTK_WIDGET(window), form.width, form.height);
  gtk_window_resize(window, form.width, form.height);
  if (!monitor) return;
  PillPoint at = pill_position(rect_of(frame), rect_of(work), NotchInset{}, state_.pill_offset(), form);
  gtk_window_move(window, at.x, at.y);
  // A window shown again is mapped at its last size whatever GTK was asked
  // while it was hidden: the native window is told directly as well.
  if (gtk_widget_get_mapped(GTK_WIDGET(window))) gdk_window_move_resize(native, at.x, at.y, form.width, form.height);
}

void PillPanel::expand(EventTime asked_at) {
  GtkWindow* window = windows_.find(kPill);
  if (!window) return;
  focused_since_expanded_ = false;
  if (form_told_) form_told_(true);
  place(true);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  present_window(window, asked_at);
  // A window shown again goes back to where it was last mapped; the place
  // is asked for once more now that it is on the display.
  place(true);
  watching_clicks_ = true;
}

void PillPanel::collapse() {
  GtkWindow* window = windows_.find(kPill);
  if (!window) return;
  if (form_told_) form_told_(false);
  // Closing the picker asks twice (the shortcut or the click, then the page
  // losing the focus). A collapsed pill is left as it is: mapping it anew
  // while a window manager still takes up the previous map left it unmapped.
  if (gtk_widget_get_visible(GTK_WIDGET(window)) && !expanded() && !gtk_window_get_accept_focus(window)) {
    watching_clicks_ = false;
    return;
  }
  gtk_widget_hide(GTK_WIDGET(window));
  place(false);
  // The dot never takes the focus from the application in front; clicks on
  // it still arrive.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_show(GTK_WIDGET(window));
  place(false);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  watching_clicks_ = false;
}

bool PillPanel::expanded() const {
  GtkWindow* window = windows_.find(kPill);
  if (!window) return false;
  int width = -1;
  gtk_widget_get_size_request(GTK_WIDGET(window), &width, nullptr);
  if (width < 0) gtk_window_get_size(window, &width, nullptr);
  return pill_width_is_expanded(width);
}

void PillPanel::focus_gained() {
  if (expanded()) focused_since_expanded_ = true;
}

bool PillPanel::focus_loss_collapses() const {
  return expanded() && focused_since_expanded_ && !holds_input_focus();
}

void PillPanel::replace() {
  GtkWindow* window = windows_.find(kPill);
  if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return;
  place(expanded());
}

void PillPanel::pointer_pressed(int root_x, int root_y) {
  if (!watching_clicks_ || !expanded()) return;
  GtkWindow* window = windows_.find(kPill);
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(native, &frame);
  int scale = gdk_window_get_scale_factor(native);
  if (scale < 1) scale = 1;
  int x = root_x / scale;
  int y = root_y / scale;
  bool inside = x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
  if (!inside) collapse();
}

}  // namespace vorn::shell

namespace vorn::shell {

bool PillPanel::holds_input_focus() const {
  GtkWindow* window = windows_.find(kPill);
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native)) return false;
  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  Window pill = GDK_WINDOW_XID(native);
  // The focus may sit on a window inside the pill's (the web view's).
  for (Window w = focus; w != 0;) {
    if (w == pill) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    w = parent;
  }
  return false;
}

}  // namespace vorn::shell

namespace vorn::shell {

GdkFilterReturn PillPanel::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const XEvent* event = static_cast<const XEvent*>(xevent);
  if (event->type == MapNotify || event->type == ConfigureNotify) static_cast<PillPanel*>(self)->raise_if_covered();
  return GDK_FILTER_CONTINUE;
}

void PillPanel::raise_if_covered() {
  GtkWindow* window = windows_.find(kPill);
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native || !GDK_IS_X11_WINDOW(native) || !gdk_window_is_viewable(native)) return;
  // A window manager that keeps windows above does it itself.
  if (gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(native),
                                          gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"))) {
    return;
  }
  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  Window pill = GDK_WINDOW_XID(native);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return;
  XWindowAttributes own{};
  bool covered = false;
  bool above = false;  // past the pill, bottom to top
  gdk_x11_display_error_trap_push(gdk_window_get_display(native));
  if (XGetWindowAttributes(dpy, pill, &own)) {
    for (unsigned i = 0; i < count && !covered; i++) {
      if (children[i] == pill) {
        above = true;
        continue;
      }
      XWindowAttributes other{};
      if (!above || !XGetWindowAttributes(dpy, children[i], &other)) continue;
      if (other.map_state != IsViewable || other.override_redirect) continue;
      covered = other.x < own.x + own.width && own.x < other.x + other.width + 2 * other.border_width &&
                other.y < own.y + own.height && own.y < other.y + other.height + 2 * other.border_width;
    }
  }
  if (children) XFree(children);
  if (covered) XRaiseWindow(dpy, pill);
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(native));
}

}  // namespace vorn::shell
