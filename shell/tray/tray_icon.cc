/*
 * Builds a GTK menu from tray_items, tags each item with its id, and hands the menu to an app
 * indicator; choosing an item runs on_activate, which reads the id back and lets choose call the
 * matching callback in actions_. The login check mark is set again from login_enabled whenever the
 * menu is about to open (through the indicator's dbusmenu root or the GTK menu's show signal) or
 * the login folder changes. Every callback receives this as raw user data, so the destructor
 * disconnects them before releasing the objects that could still fire.
 */
#include "shell/tray/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace vorn::shell {

namespace {

// One funnel for all four callbacks below; each is connected with the TrayIcon as its data.
void refresh_mark(TrayIcon* tray) { tray->refresh_login_mark(); }

// The panel asks before it shows the menu (AboutToShow), or says it opened it.
gboolean on_about_to_show(DbusmenuMenuitem*, gpointer self) {
  refresh_mark(static_cast<TrayIcon*>(self));
  return FALSE;
}

gboolean on_menu_event(DbusmenuMenuitem*, const gchar* name, GVariant*, guint, gpointer self) {
  // Other menu events pass through without touching the mark.
  if (name && std::string_view(name) == DBUSMENU_MENUITEM_EVENT_OPENED)
    refresh_mark(static_cast<TrayIcon*>(self));
  return FALSE;
}

// The older system-tray icon pops the GTK menu up itself.
void on_menu_shown(GtkWidget*, gpointer self) { refresh_mark(static_cast<TrayIcon*>(self)); }

void on_folder_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
  refresh_mark(static_cast<TrayIcon*>(self));
}

}  // namespace

TrayIcon::TrayIcon(platform::TapKeys keys, TrayActions actions, const std::string& icon_path)
    : actions_(std::move(actions)) {
  menu_ = GTK_MENU(gtk_menu_new());
  // The new menu reference is floating; sinking it gives the icon its own reference, dropped in
  // the destructor.
  g_object_ref_sink(menu_);
  accels_ = gtk_accel_group_new();
  gtk_menu_set_accel_group(menu_, accels_);
  // An unset login_enabled counts as not registered.
  bool at_login = actions_.login_enabled && actions_.login_enabled();
  for (const TrayItem& spec : tray_items(keys, at_login)) {
    GtkWidget* item = spec.check ? gtk_check_menu_item_new_with_label(spec.text.c_str())
                                 : gtk_menu_item_new_with_label(spec.text.c_str());
    if (spec.check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), spec.checked);
    gtk_widget_set_sensitive(item, spec.enabled);
    // The id copy lives as long as the item and is freed with it; on_activate reads it back.
    g_object_set_data_full(G_OBJECT(item), "vorn-id", g_strdup(spec.id.c_str()), g_free);
    // Connected after the mark is set: setting it is no choice.
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    // The menu owns the widgets; items_ only keeps them for lookup by id, in menu order.
    items_.emplace_back(spec.id, item);
  }
  gtk_widget_show_all(GTK_WIDGET(menu_));
  g_signal_connect(menu_, "show", G_CALLBACK(on_menu_shown), this);
  if (!actions_.login_folder.empty()) {
    GFile* folder = g_file_new_for_path(actions_.login_folder.c_str());
    // A folder made later (the first registration makes it) is found then.
    login_watch_ = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(folder);
    if (login_watch_)
      g_signal_connect(login_watch_, "changed", G_CALLBACK(on_folder_changed), this);
  }

  // The icon is a file; its folder is where a tray host looks it up by name.
  std::string icon_name = "vorn";
  std::string theme_path;
  // For example, "/opt/vorn/icons/vorn-tray.png" gives the theme path "/opt/vorn/icons" and the
  // name "vorn-tray"; only the last dot is cut, so "a.b.png" gives "a.b". An empty path keeps the
  // name "vorn" with no theme path.
  if (!icon_path.empty()) {
    gchar* dir = g_path_get_dirname(icon_path.c_str());
    gchar* base = g_path_get_basename(icon_path.c_str());
    theme_path = dir;
    icon_name = base;
    if (size_t dot = icon_name.rfind('.'); dot != std::string::npos) icon_name.resize(dot);
    g_free(dir);
    g_free(base);
  }
  indicator_ = app_indicator_new("vorn", icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // Without an indicator, the menu is still built and the destructor still releases it, but the
  // menu root is never looked up.
  if (!indicator_) return;
  if (!theme_path.empty()) app_indicator_set_icon_theme_path(indicator_, theme_path.c_str());
  app_indicator_set_menu(indicator_, menu_);
  watch_menu_opening();
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void TrayIcon::watch_menu_opening() {
  DbusmenuServer* server = nullptr;
  // Both g_object_get calls return references of their own: the server's is dropped at once, and
  // the root's is kept until the destructor.
  g_object_get(indicator_, "dbus-menu-server", &server, nullptr);
  if (!server) return;
  g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &menu_root_, nullptr);
  g_object_unref(server);
  if (!menu_root_) return;
  g_signal_connect(menu_root_, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(on_about_to_show),
                   this);
  g_signal_connect(menu_root_, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(on_menu_event), this);
}

TrayIcon::~TrayIcon() {
  if (login_watch_) {
    // Disconnecting first keeps a late signal from reaching a TrayIcon that is being destroyed.
    g_signal_handlers_disconnect_by_data(login_watch_, this);
    g_file_monitor_cancel(login_watch_);
    g_object_unref(login_watch_);
  }
  if (menu_root_) {
    g_signal_handlers_disconnect_by_data(menu_root_, this);
    g_object_unref(menu_root_);
  }
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  // Destroying detaches the menu from any holder; the unref then drops the reference sunk in the
  // constructor.
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
  g_object_unref(accels_);
}

// A linear search; an unknown id gives nullptr.
GtkWidget* TrayIcon::item(std::string_view id) const {
  for (const auto& [item_id, widget] : items_)
    if (item_id == id) return widget;
  return nullptr;
}

void TrayIcon::show_pick_accelerator(guint keyval, GdkModifierType modifiers) {
  GtkWidget* pick = item("pick");
  if (!pick) return;
  // A keyval of 0 means no accelerator has been shown yet; otherwise the old one is removed, so
  // the menu never shows two.
  if (pick_keyval_ != 0) gtk_widget_remove_accelerator(pick, accels_, pick_keyval_, pick_modifiers_);
  pick_keyval_ = keyval;
  pick_modifiers_ = modifiers;
  // Shown only: the combination works through its global grab.
  gtk_widget_add_accelerator(pick, "activate", accels_, keyval, modifiers, GTK_ACCEL_VISIBLE);
}

void TrayIcon::refresh_login_mark() {
  GtkWidget* at_login = item("at_login");
  if (!at_login) return;
  bool on = actions_.login_enabled && actions_.login_enabled();
  // When the mark already matches, nothing is set, so no activate signal fires.
  if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(at_login)) == on) return;
  // Setting the mark emits activate; blocking on_activate keeps this refresh from running choose
  // and flipping the login registration again.
  g_signal_handlers_block_by_func(at_login, reinterpret_cast<gpointer>(on_activate), this);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(at_login), on);
  g_signal_handlers_unblock_by_func(at_login, reinterpret_cast<gpointer>(on_activate), this);
}

void TrayIcon::choose(std::string_view id) {
  switch (tray_action(id)) {
    case TrayAction::kOpenHome:
      if (actions_.open_home) actions_.open_home();
      break;
    case TrayAction::kPick:
      if (actions_.pick) actions_.pick();
      break;
    case TrayAction::kToggleLogin:
      // The opposite of what is registered now, whatever the mark showed
      // (the menu flipped it as it was chosen); then the mark shows what
      // holds, a refused registration included.
      if (actions_.set_login) actions_.set_login(!(actions_.login_enabled && actions_.login_enabled()));
      refresh_login_mark();
      break;
    case TrayAction::kQuit:
      if (actions_.quit) actions_.quit();
      break;
    case TrayAction::kNothing:
      break;
  }
}

// An item without an id does nothing.
void TrayIcon::on_activate(GtkMenuItem* item, gpointer self) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vorn-id"));
  if (id) static_cast<TrayIcon*>(self)->choose(id);
}

}  // namespace vorn::shell
