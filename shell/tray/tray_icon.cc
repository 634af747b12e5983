#include "shell/tray/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

namespace vorn::shell {

TrayIcon::TrayIcon(platform::TapKeys keys, TrayActions actions, const std::string& icon_path)
    : actions_(std::move(actions)) {
  menu_ = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(menu_);
  accels_ = gtk_accel_group_new();
  gtk_menu_set_accel_group(menu_, accels_);
  bool at_login = actions_.login_enabled && actions_.login_enabled();
  for (const TrayItem& spec : tray_items(keys, at_login)) {
    GtkWidget* item = spec.check ? gtk_check_menu_item_new_with_label(spec.text.c_str())
                                 : gtk_menu_item_new_with_label(spec.text.c_str());
    if (spec.check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), spec.checked);
    gtk_widget_set_sensitive(item, spec.enabled);
    g_object_set_data_full(G_OBJECT(item), "vorn-id", g_strdup(spec.id.c_str()), g_free);
    // Connected after the mark is set: setting it is no choice.
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    items_.emplace_back(spec.id, item);
  }
  gtk_widget_show_all(GTK_WIDGET(menu_));

  // The icon is a file; its folder is where a tray host looks it up by name.
  std::string icon_name = "vorn";
  std::string theme_path;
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
  if (!indicator_) return;
  if (!theme_path.empty()) app_indicator_set_icon_theme_path(indicator_, theme_path.c_str());
  app_indicator_set_menu(indicator_, menu_);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

TrayIcon::~TrayIcon() {
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
  g_object_unref(accels_);
}

GtkWidget* TrayIcon::item(std::string_view id) const {
  for (const auto& [item_id, widget] : items_)
    if (item_id == id) return widget;
  return nullptr;
}

void TrayIcon::show_pick_accelerator(guint keyval, GdkModifierType modifiers) {
  GtkWidget* pick = item("pick");
  if (!pick) return;
  if (pick_keyval_ != 0) gtk_widget_remove_accelerator(pick, accels_, pick_keyval_, pick_modifiers_);
  pick_keyval_ = keyval;
  pick_modifiers_ = modifiers;
  // Shown only: the combination works through its global grab.
  gtk_widget_add_accelerator(pick, "activate", accels_, keyval, modifiers, GTK_ACCEL_VISIBLE);
}

void TrayIcon::show_login_state(bool on) {
  GtkWidget* at_login = item("at_login");
  if (!at_login) return;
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
      // The menu flipped the mark itself; the login item follows its old state.
      if (actions_.set_login) actions_.set_login(!(actions_.login_enabled && actions_.login_enabled()));
      break;
    case TrayAction::kQuit:
      if (actions_.quit) actions_.quit();
      break;
    case TrayAction::kNothing:
      break;
  }
}

void TrayIcon::on_activate(GtkMenuItem* item, gpointer self) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vorn-id"));
  if (id) static_cast<TrayIcon*>(self)->choose(id);
}

}  // namespace vorn::shell
