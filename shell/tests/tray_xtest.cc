// The tray icon as a panel sees it: a StatusNotifierItem on the session bus
// whose menu (dbusmenu) a stand-in tray host reads and clicks, as a desktop
// panel does. Without a host the menu is still built and its items act. The
// mark of "Open at login" follows the autostart entry that other programs
// change while the menu lives.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

#include "base/json/json_util.h"
#include "platform/desktop_entries/login_item.h"
#include "shell/tests/desktop_child.h"
#include "shell/tray/tray_icon.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

std::vector<json> logged(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (std::optional<json> record = parse_json(line)) out.push_back(*record);
  return out;
}

struct Chosen {
  int home = 0;
  int pick = 0;
  int quit = 0;
  std::vector<bool> login_set;
  bool login = true;
};

TrayActions recording(Chosen& chosen) {
  return TrayActions{
      .open_home = [&] { ++chosen.home; },
      .pick = [&] { ++chosen.pick; },
      .login_enabled = [&] { return chosen.login; },
      .set_login =
          [&](bool on) {
            chosen.login_set.push_back(on);
            chosen.login = on;
          },
      .login_folder = {},
      .quit = [&] { ++chosen.quit; },
  };
}

TEST(TrayOnTheBus, APanelShowsTheMenuAndItsClicksAct) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  // As in the application, the tray comes after the application holds its
  // name on the bus: the indicator library fails (a null connection) when it
  // is the first in the process to ask for the bus.
  ASSERT_TRUE(desktop_test_application());
  testing::TempHome home;
  std::string icon = home.write("icons/vorn-tray.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  std::string log = home.at("tray.log");
  DesktopChild host(
      {"/usr/bin/python3", std::string(VORN_SHELL_TESTS_DIR) + "/helpers/fake_tray_host.py", log});
  ASSERT_EQ(host.first_line(), "ready");

  Chosen chosen;
  TrayIcon tray({platform::kRightAltMask, platform::kRightControlMask}, recording(chosen), icon);
  tray.show_pick_accelerator(GDK_KEY_j, GdkModifierType(GDK_SUPER_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(run_until([&] { return logged(log).size() == 1; }));
  json seen = logged(log)[0];
  EXPECT_EQ(json_string(seen, "id"), "vorn");
  EXPECT_EQ(json_string(seen, "status"), "Active");
  EXPECT_EQ(json_string(seen, "icon"), "vorn-tray");
  const json& menu = seen["menu"];
  ASSERT_EQ(menu.size(), 6u) << seen.dump();
  const char* labels[] = {"Open Vorn",
                          "Pick up a conversation",
                          "Grab this conversation   \u00b7   double-tap right Alt",
                          "Put the last one back   \u00b7   double-tap right Ctrl",
                          "Open at login",
                          "Quit Vorn"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(menu[i]["label"], labels[i]) << i;
    EXPECT_EQ(menu[i]["enabled"], i != 2 && i != 3) << i;
    EXPECT_EQ(menu[i]["toggle"], i == 4 ? "checkmark" : "") << i;
  }
  EXPECT_EQ(menu[4]["state"], 1) << "the login item was on at launch";
  EXPECT_EQ(menu[1]["shortcut"], json::parse(R"([["Shift","Super","j"]])")) << "the shortcut registered";

  // The panel's clicks: the check item flips its own mark and switches the
  // login item off (it was on); the hint items do nothing.
  host.send("click 4");
  ASSERT_TRUE(run_until([&] { return logged(log).size() == 2; }));
  EXPECT_EQ(chosen.login_set, std::vector<bool>{false});
  EXPECT_EQ(logged(log)[1]["menu"][4]["state"], 0);
  host.send("click 2");
  host.send("click 1");
  host.send("click 0");
  host.send("click 5");
  EXPECT_TRUE(run_until([&] { return chosen.quit == 1; }));
  EXPECT_EQ(chosen.pick, 1);
  EXPECT_EQ(chosen.home, 1);
  EXPECT_EQ(chosen.login_set.size(), 1u);
  spin_for(200);  // the last click answered before the menu goes
}

TEST(TrayOnTheBus, WithoutATrayHostTheMenuStillActs) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  // As in the application, the tray comes after the application holds its
  // name on the bus: the indicator library fails (a null connection) when it
  // is the first in the process to ask for the bus.
  ASSERT_TRUE(desktop_test_application());
  Chosen chosen;
  chosen.login = false;
  TrayIcon tray({platform::kRightSuperMask, platform::kLeftControlMask}, recording(chosen), "");
  spin_for(200);
  GtkWidget* at_login = tray.item("at_login");
  ASSERT_NE(at_login, nullptr);
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(at_login)));
  gtk_menu_item_activate(GTK_MENU_ITEM(at_login));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(at_login)));
  EXPECT_EQ(chosen.login_set, std::vector<bool>{true});
  gtk_menu_item_activate(GTK_MENU_ITEM(tray.item("pick")));
  EXPECT_EQ(chosen.pick, 1);
  EXPECT_EQ(tray.item("nothing"), nullptr);
}

// The tray's login actions on a real autostart entry, as the application
// wires them.
TrayActions autostart_actions(platform::AutostartLoginItem& item, const std::string& folder) {
  return TrayActions{
      .open_home = [] {},
      .pick = [] {},
      .login_enabled = [&item] { return item.enabled(); },
      .set_login = [&item](bool on) { on ? item.register_item() : item.unregister_item(); },
      .login_folder = folder,
      .quit = [] {},
  };
}

bool marked(const TrayIcon& tray) {
  return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray.item("at_login")));
}

// The mark of "Open at login" as the panel last read it; -1 before it read it.
int panel_mark(const std::string& log) {
  std::vector<json> seen = logged(log);
  return seen.empty() ? -1 : seen.back()["menu"][4]["state"].get<int>();
}

// Another program removes or writes the entry while Vorn runs (the desktop's
// startup-applications tool): the mark follows at once, with the menu
// closed. Before, it kept showing the entry as it was at launch, and
// choosing the item then wrote the entry while the mark went off, inverted
// for the rest of the session. Choosing the item sets the opposite of what
// is registered, and the mark shows what holds after.
TEST(TrayLoginMark, FollowsTheEntryThatOtherProgramsChange) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  ASSERT_TRUE(desktop_test_application());
  testing::TempHome home;
  std::string folder = home.at(".config/autostart");
  std::string entry = folder + "/" + platform::kAutostartEntryName;
  platform::AutostartLoginItem item(folder, "/opt/vorn/bin/vorn");
  item.register_item();
  ASSERT_TRUE(item.enabled());
  // The icon first, then the panel, as at a login where Vorn starts before the
  // panel does: the icon registers once the panel's watcher appears.
  TrayIcon tray({platform::kRightSuperMask, platform::kLeftControlMask},
                autostart_actions(item, folder), "");
  std::string log = home.at("tray.log");
  DesktopChild host(
      {"/usr/bin/python3", std::string(VORN_SHELL_TESTS_DIR) + "/helpers/fake_tray_host.py", log});
  ASSERT_EQ(host.first_line(), "ready");
  ASSERT_TRUE(run_until([&] { return panel_mark(log) == 1; })) << "registered at launch";

  testing::ProgramResult removed = testing::run_program({"/bin/rm", entry});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(run_until([&] { return !marked(tray); }))
      << "the entry was removed by another program";
  size_t reads = logged(log).size();
  host.send("show");
  ASSERT_TRUE(run_until([&] { return logged(log).size() > reads; }));
  EXPECT_EQ(panel_mark(log), 0) << "the panel shows the mark off";

  reads = logged(log).size();
  host.send("click 4");
  ASSERT_TRUE(run_until([&] { return logged(log).size() > reads; }));
  EXPECT_TRUE(item.enabled()) << "choosing the item registers what was not registered";
  EXPECT_EQ(panel_mark(log), 1) << "and the mark shows it";

  // The Settings tab's switch, through the same item, with the menu closed.
  item.unregister_item();
  EXPECT_TRUE(run_until([&] { return !marked(tray); })) << "unregistered by the Settings tab";
  testing::ProgramResult written = testing::run_program(
      {"/bin/sh", "-c", "printf '[Desktop Entry]\nType=Application\nExec=vorn\n' > \"$0\"", entry});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(run_until([&] { return marked(tray); })) << "written again by another program";
  reads = logged(log).size();
  host.send("click 4");
  ASSERT_TRUE(run_until([&] { return logged(log).size() > reads; }));
  EXPECT_FALSE(item.enabled());
  EXPECT_EQ(panel_mark(log), 0);
  spin_for(200);  // the last click answered before the menu goes
}

// Unwatched (no folder given), the mark is still read as the panel opens
// the menu.
TEST(TrayLoginMark, IsReadAsThePanelOpensTheMenu) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  ASSERT_TRUE(desktop_test_application());
  testing::TempHome home;
  std::string folder = home.at(".config/autostart");
  platform::AutostartLoginItem item(folder, "/opt/vorn/bin/vorn");
  item.register_item();
  TrayIcon tray({platform::kRightSuperMask, platform::kLeftControlMask},
                autostart_actions(item, ""), "");
  std::string log = home.at("tray.log");
  DesktopChild host(
      {"/usr/bin/python3", std::string(VORN_SHELL_TESTS_DIR) + "/helpers/fake_tray_host.py", log});
  ASSERT_EQ(host.first_line(), "ready");
  ASSERT_TRUE(run_until([&] { return panel_mark(log) == 1; }));
  testing::ProgramResult removed =
      testing::run_program({"/bin/rm", folder + "/" + platform::kAutostartEntryName});
  ASSERT_EQ(removed.status, 0) << removed.err;
  size_t reads = logged(log).size();
  host.send("show");
  ASSERT_TRUE(run_until([&] { return logged(log).size() > reads; }));
  EXPECT_EQ(panel_mark(log), 0);
  spin_for(200);
}

}  // namespace
}  // namespace vorn::shell
