// The application's windows on a real display: made from their specs with
// their label as role, home hides when closed, the pill cannot be closed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/launch/fake_url_opener.h"
#include "shell/app/app_config.h"
#include "shell/app/command_dispatch.h"
#include "shell/assets/asset_table.h"
#include "shell/tests/desktop_child.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/view_events.h"
#include "shell/windows/app_windows.h"

namespace vorn::shell {
namespace {

void settle() {
  for (int i = 0; i < 50; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

TEST(AppWindows, SpecsRolesAndWhatClosingDoes) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  GtkApplication* app = desktop_test_application();
  ASSERT_TRUE(app);
  AssetTable assets(std::vector<Asset>{{"/index.html", "<!doctype html><title>x</title>"}});
  NoCommands commands;
  ViewEvents events;
  platform::RecordingUrlOpener browser;
  {
    AppPages pages(assets, content_security_policy({}), commands, events, browser);
    AppWindows windows(app, pages);
    for (const WindowSpec& spec : startup_windows()) windows.create(spec);
    for (const char* label : {"home", "welcome", "pill", "backdrop"}) {
      GtkWindow* w = windows.find(label);
      ASSERT_NE(w, nullptr) << label;
      EXPECT_STREQ(gtk_window_get_role(w), label);
      EXPECT_FALSE(windows.visible(label)) << label << " starts hidden";
      ASSERT_NE(windows.view(label), nullptr);
    }
    EXPECT_EQ(windows.find("assistant"), nullptr);
    EXPECT_STREQ(gtk_window_get_title(windows.find("welcome")), "Welcome to Vorn");
    GtkWindow* pill = windows.find("pill");
    EXPECT_FALSE(gtk_window_get_decorated(pill));
    EXPECT_FALSE(gtk_window_get_deletable(pill));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(pill));
    EXPECT_FALSE(gtk_window_get_focus_on_map(pill));

    for (const char* label : {"home", "welcome", "pill"}) windows.show(label);
    settle();
    gtk_window_close(windows.find("home"));
    gtk_window_close(windows.find("pill"));
    gtk_window_close(windows.find("welcome"));
    settle();
    ASSERT_NE(windows.find("home"), nullptr);
    EXPECT_FALSE(windows.visible("home")) << "closing home hides it";
    windows.present("home");
    EXPECT_TRUE(windows.visible("home"));
    EXPECT_TRUE(windows.visible("pill")) << "the pill cannot be closed";
    EXPECT_EQ(windows.find("welcome"), nullptr) << "the welcome window closes";
    EXPECT_EQ(windows.view("welcome"), nullptr);
  }
  settle();
}

}  // namespace
}  // namespace vorn::shell
