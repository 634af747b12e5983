// The tray icon and its menu: a StatusNotifierItem through
// libayatana-appindicator (which falls back to the older system-tray icon),
// with a GTK menu of the items of tray_menu. Where no tray host runs, nothing
// shows and the application works as before. Main thread only.
//
// The mark of "Open at login" shows the registration as it is, not as the
// menu last left it: other programs change it while Vorn runs (the
// desktop's startup-applications tool, the Settings tab's switch, the
// launch's own registration). It is read again when the menu is about to
// show, whenever something changes in the folder the registration lives in,
// and after the item is chosen.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray/tray_menu.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _GFileMonitor GFileMonitor;

namespace vorn::shell {

struct TrayActions {
  std::function<void()> open_home;
  std::function<void()> pick;
  // Whether the login item is registered now, and its switch.
  std::function<bool()> login_enabled;
  std::function<void(bool on)> set_login;
  // The folder the registration lives in, watched while the icon lives;
  // empty: none is watched. It need not exist yet.
  std::string login_folder;
  std::function<void()> quit;
};

class TrayIcon {
 public:
  // The menu and the icon. `icon_path` is an image file for the icon (none:
  // the desktop's generic one).
  TrayIcon(platform::TapKeys keys, TrayActions actions, const std::string& icon_path);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows this combination beside "Pick up a conversation" (GDK key value and
  // modifiers): the picker shortcut setup took, registered after the menu.
  void show_pick_accelerator(guint keyval, GdkModifierType modifiers);

  // Sets the mark of "Open at login" to what `login_enabled` says now; no
  // choice is made.
  void refresh_login_mark();

  GtkMenu* menu() const { return menu_; }
  // The menu item of an id; null for an unknown id.
  GtkWidget* item(std::string_view id) const;
  // What choosing the item does, as the menu does when the person chooses it.
  void choose(std::string_view id);

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);
  void watch_menu_opening();

  TrayActions actions_;
  GtkMenu* menu_ = nullptr;
  GtkAccelGroup* accels_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  // The menu as the panel reads it (its root hears that the panel is about
  // to show it); null without an indicator.
  DbusmenuMenuitem* menu_root_ = nullptr;
  GFileMonitor* login_watch_ = nullptr;
  std::vector<std::pair<std::string, GtkWidget*>> items_;
  guint pick_keyval_ = 0;
  GdkModifierType pick_modifiers_ = GdkModifierType(0);
};

}  // namespace vorn::shell
