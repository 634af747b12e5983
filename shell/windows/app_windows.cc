#include "shell/windows/app_windows.h"

#include <gdk/gdkx.h>

#include <vector>

namespace vorn::shell {

AppWindows::AppWindows(GtkApplication* app, AppPages& pages) : app_(app), pages_(pages) {}

AppWindows::~AppWindows() { destroy_all(); }

GtkWindow* AppWindows::create(const WindowSpec& spec, PageLoad load) {
  if (GtkWindow* existing = find(spec.label)) return existing;
  GtkWidget* widget = gtk_application_window_new(app_);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
  gtk_window_set_role(window, spec.label.c_str());
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.size.width, spec.size.height);
  if (spec.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_size->width;
    geometry.min_height = spec.min_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.position) {
    gtk_window_move(window, spec.position->x, spec.position->y);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_resizable(window, spec.resizable);
  if (!spec.resizable) gtk_widget_set_size_request(widget, spec.size.width, spec.size.height);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_focus_on_map(window, spec.focus_when_shown);
  gtk_window_set_keep_above(window, spec.always_on_top);
  if (spec.all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, !spec.in_task_switcher);
  gtk_window_set_skip_pager_hint(window, !spec.in_task_switcher);
  if (!spec.decorations) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  windows_.emplace(spec.label, window);
  specs_.emplace(spec.label, spec);
  if (load == PageLoad::kNow) ensure_page(spec.label);
  // Realised at once, so the window exists on the display (with its role)
  // while hidden.
  gtk_widget_realize(widget);
  return window;
}

WebKitWebView* AppWindows::ensure_page(std::string_view label) {
  GtkWindow* window = find(label);
  if (!window) return nullptr;
  if (WebKitWebView* existing = view(label)) return existing;
  auto spec = specs_.find(label);
  if (spec == specs_.end()) return nullptr;
  WebKitWebView* view = pages_.new_view(spec->second.route, spec->second.transparent, spec->second.composited);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  views_.emplace(spec->first, view);
  return view;
}

GtkWindow* AppWindows::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

WebKitWebView* AppWindows::view(std::string_view label) const {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second;
}

void AppWindows::on_focus_lost(std::function<void(std::string_view)> handler) {
  focus_lost_ = std::move(handler);
}

void AppWindows::on_focus_gained(std::function<void(std::string_view)> handler) {
  focus_gained_ = std::move(handler);
}

void AppWindows::show(std::string_view label) {
  if (GtkWindow* w = find(label)) {
    ensure_page(label);
    gtk_widget_show(GTK_WIDGET(w));
  }
}

void AppWindows::hide(std::string_view label) {
  if (GtkWindow* w = find(label)) gtk_widget_hide(GTK_WIDGET(w));
}

void AppWindows::present(std::string_view label, EventTime asked_at) {
  if (GtkWindow* w = find(label)) {
    ensure_page(label);
    gtk_window_deiconify(w);
    present_window(w, asked_at);
  }
}

void present_window(GtkWindow* window, EventTime asked_at) {
  GtkWidget* widget = GTK_WIDGET(window);
  gtk_widget_realize(widget);
  GdkWindow* native = gtk_widget_get_window(widget);
  guint32 time = asked_at;
  if (native && GDK_IS_X11_WINDOW(native)) {
    if (time == kNoEventTime) time = gdk_x11_get_server_time(native);
    // Also the time a window manager compares when the window maps, and
    // GDK's stamp for later requests of this display.
    gdk_x11_window_set_user_time(native, time);
    // A window left open on another workspace is brought to the one the
    // person is on: asked to activate it there, a window manager either
    // switches workspaces behind the person's back or, with focus-stealing
    // rules (openbox), only marks it as wanting attention, and nothing shows.
    // The manager handles the move before the activation that follows. A
    // window on every workspace (the pill) stays as it is.
    if (gtk_widget_get_mapped(widget)) gdk_x11_window_move_to_current_desktop(native);
  }
  // Shown first: without a window manager nobody gives a window the focus
  // as it maps, and only a visible window is focused by GTK itself.
  gtk_widget_show(widget);
  gtk_window_present_with_time(window, time);
}

bool AppWindows::visible(std::string_view label) const {
  GtkWindow* w = find(label);
  return w && gtk_widget_get_visible(GTK_WIDGET(w));
}

void AppWindows::destroy_all() {
  std::vector<GtkWindow*> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  // Each destroy handler takes its window out of the tables.
  for (GtkWindow* window : all) gtk_widget_destroy(GTK_WIDGET(window));
  windows_.clear();
  views_.clear();
  specs_.clear();
}

std::string AppWindows::label_of(GtkWidget* widget) const {
  for (const auto& [label, window] : windows_) {
    if (GTK_WIDGET(window) == widget) return label;
  }
  return {};
}

gboolean AppWindows::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* windows = static_cast<AppWindows*>(self);
  std::string label = windows->label_of(widget);
  // Home is never closed: closing it hides it, its page stays loaded. A
  // window that is not closable (the pill) stays as it is.
  if (label == kHome) {
    gtk_widget_hide(widget);
    return TRUE;
  }
  const WindowSpec* spec = startup_window(label);
  return spec && !spec->closable;
}

void AppWindows::on_destroy(GtkWidget* widget, gpointer self) {
  auto* windows = static_cast<AppWindows*>(self);
  std::string label = windows->label_of(widget);
  if (label.empty()) return;
  windows->windows_.erase(label);
  windows->views_.erase(label);
  windows->specs_.erase(label);
}

gboolean AppWindows::on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* windows = static_cast<AppWindows*>(self);
  if (windows->focus_lost_) windows->focus_lost_(windows->label_of(widget));
  return FALSE;
}

gboolean AppWindows::on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* windows = static_cast<AppWindows*>(self);
  if (windows->focus_gained_) windows->focus_gained_(windows->label_of(widget));
  return FALSE;
}

}  // namespace vorn::shell
