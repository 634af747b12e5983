#include "shell/intro/desktop_intro_host.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace vorn::shell {
namespace {

struct Timer {
  std::function<void()> fire;
  std::vector<guint>* owner;
  guint id = 0;
};

// A shape for a window: one pixel of it (its top left corner), or all of it.
// (Not none at all: a window with nothing on the screen counts as covered
// whole, and its view stops drawing.)
void shape_window(GtkWindow* window, bool out_of_sight) {
  cairo_rectangle_int_t corner{0, 0, 1, 1};
  cairo_region_t* pixel = out_of_sight ? cairo_region_create_rectangle(&corner) : nullptr;
  gtk_widget_shape_combine_region(GTK_WIDGET(window), pixel);
  if (pixel) cairo_region_destroy(pixel);
}

}  // namespace

WindowSpec intro_window_spec(WindowPosition origin, WindowSize size) {
  WindowSpec intro;
  intro.label = std::string(kIntro);
  intro.route = "/intro";
  intro.title = "Welcome to Vorn";
  intro.size = size;
  intro.position = origin;
  intro.decorations = false;
  intro.transparent = true;
  intro.resizable = false;
  intro.always_on_top = true;
  return intro;
}

DesktopIntroHost::~DesktopIntroHost() {
  for (guint id : timers_) g_source_remove(id);
}

bool DesktopIntroHost::open_intro_window() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a monitor marked primary (a bare X server), the first one.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle bounds{};
  gdk_monitor_get_geometry(monitor, &bounds);
  if (bounds.width <= 0 || bounds.height <= 0) return false;
  GtkWindow* window = windows_.create(intro_window_spec({bounds.x, bounds.y}, {bounds.width, bounds.height}));
  if (!window) return false;
  // A splash over everything rather than a tool palette. Mapped with a
  // shape of one pixel, it shows next to nothing on the screen: its page
  // loads and draws out of sight (a view that is not mapped draws nothing),
  // and nothing covers the screen before it has (black, where no compositor
  // blends a transparent window). The focus comes with the window's reveal.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  shape_window(window, true);
  gtk_window_set_focus_on_map(window, FALSE);
  windows_.show(kIntro);
  return true;
}

void DesktopIntroHost::reveal_intro_window() {
  GtkWindow* window = windows_.find(kIntro);
  if (!window) return;
  // Until the view repaints what the shape hid, the X server fills the
  // window with its background: the scrim's own colour, not black.
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
    const GdkRGBA scrim{11 / 255.0, 11 / 255.0, 16 / 255.0, 1.0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(surface, &scrim);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  shape_window(window, false);
  windows_.present(kIntro);
}

void DesktopIntroHost::start_timer(std::chrono::milliseconds delay, std::function<void()> fire) {
  auto* timer = new Timer{std::move(fire), &timers_};
  timer->id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), on_timer, timer,
                                 [](gpointer data) { delete static_cast<Timer*>(data); });
  timers_.push_back(timer->id);
}

gboolean DesktopIntroHost::on_timer(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  std::erase(*timer->owner, timer->id);
  timer->fire();
  return G_SOURCE_REMOVE;
}

void DesktopIntroHost::unminimise_window(std::string_view label) {
  if (GtkWindow* w = windows_.find(label)) gtk_window_deiconify(w);
}

void DesktopIntroHost::close_window(std::string_view label) {
  if (GtkWindow* w = windows_.find(label)) gtk_widget_destroy(GTK_WIDGET(w));
}

}  // namespace vorn::shell
