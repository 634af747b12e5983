// The application's windows, each a GTK window holding one application view,
// made from the built-in window specs and found by label. Each window's X11
// role is its label and its class "Vorn", so tests and window managers can
// find it. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/app/app_config.h"
#include "shell/app/app_handle.h"
#include "shell/web_bridge/app_pages.h"

namespace vorn::shell {


// Shows the window, raised, and asks for the keyboard focus for it as asked
// at `asked_at` (kNoEventTime: the X server's present time). The X server and
// window managers refuse a focus request stamped before the focus last moved,
// and GTK's own stamp is the last input event it saw: one filtered away
// before GTK saw it (the picker shortcut's key press) or none at all (the
// tray's menu is drawn by the panel) leaves an older one, and the window
// would show without the keyboard.
void present_window(GtkWindow* window, EventTime asked_at);

// When a window's page starts loading: with the window, or the first time the
// window is shown (or the page is asked for). A page nobody sees costs the web
// process its memory and its timers all day.
enum class PageLoad { kNow, kWhenNeeded };

class AppWindows {
 public:
  AppWindows(GtkApplication* app, AppPages& pages);
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  // Makes a window (hidden, realised: it is on the display with its role)
  // from its spec, its view loading the spec's route now or when needed.
  GtkWindow* create(const WindowSpec& spec, PageLoad load = PageLoad::kNow);
  // The window with that label; null when it does not exist.
  GtkWindow* find(std::string_view label) const;
  // Its view; null when the window does not exist or its page was not asked
  // for yet.
  WebKitWebView* view(std::string_view label) const;
  // The window's view, made (its page starting to load) when it has none
  // yet; null when the window does not exist.
  WebKitWebView* ensure_page(std::string_view label);

  // Called when a window loses the focus (the pill collapses then), and
  // when one gains it.
  void on_focus_lost(std::function<void(std::string_view label)> handler);
  void on_focus_gained(std::function<void(std::string_view label)> handler);

  // Showing a window whose page was left for later starts it first.
  void show(std::string_view label);
  void hide(std::string_view label);
  // Shows, de-iconifies and raises it with the keyboard focus, as asked at
  // `asked_at`.
  void present(std::string_view label, EventTime asked_at = kNoEventTime);
  bool visible(std::string_view label) const;

  // Every window gone, views with them (before the application ends).
  void destroy_all();

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  std::string label_of(GtkWidget* widget) const;

  GtkApplication* app_;
  AppPages& pages_;
  std::map<std::string, GtkWindow*, std::less<>> windows_;
  std::map<std::string, WebKitWebView*, std::less<>> views_;
  // What each window's view is made from, for a page made when needed.
  std::map<std::string, WindowSpec, std::less<>> specs_;
  std::function<void(std::string_view)> focus_lost_;
  std::function<void(std::string_view)> focus_gained_;
};

}  // namespace vorn::shell
