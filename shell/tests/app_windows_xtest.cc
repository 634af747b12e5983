// The application's windows on a real display: made from their specs with
// their label as role, home hides when closed, the pill cannot be closed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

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

// A window whose page is left for later is there (hidden, with its role)
// without a view; showing it, or asking for its page, makes the view once.
TEST(AppWindows, PageMadeWhenNeeded) {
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
    for (const WindowSpec& spec : startup_windows()) {
      bool later = spec.label == "welcome" || spec.label == "backdrop";
      windows.create(spec, later ? PageLoad::kWhenNeeded : PageLoad::kNow);
    }
    settle();
    for (const char* label : {"welcome", "backdrop"}) {
      GtkWindow* w = windows.find(label);
      ASSERT_NE(w, nullptr) << label;
      EXPECT_STREQ(gtk_window_get_role(w), label);
      EXPECT_NE(gtk_widget_get_window(GTK_WIDGET(w)), nullptr) << label << " is on the display while hidden";
      EXPECT_EQ(windows.view(label), nullptr) << label << " has no page yet";
    }
    ASSERT_NE(windows.view("home"), nullptr);
    ASSERT_NE(windows.view("pill"), nullptr);

    windows.show("backdrop");
    WebKitWebView* backdrop = windows.view("backdrop");
    ASSERT_NE(backdrop, nullptr) << "showing the backdrop makes its page";
    EXPECT_TRUE(windows.visible("backdrop"));
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(windows.find("backdrop"))), GTK_WIDGET(backdrop));
    windows.hide("backdrop");
    windows.show("backdrop");
    EXPECT_EQ(windows.view("backdrop"), backdrop) << "shown again, the same page";

    WebKitWebView* welcome = windows.ensure_page("welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_FALSE(windows.visible("welcome")) << "asking for the page does not show the window";
    EXPECT_EQ(windows.ensure_page("welcome"), welcome);
    auto loaded = [&] {
      const char* uri = webkit_web_view_get_uri(welcome);
      return uri && std::string(uri).ends_with("/welcome") && !webkit_web_view_is_loading(welcome);
    };
    // A page's first load starts the web process: seconds on a busy machine.
    EXPECT_TRUE(run_until(loaded)) << "the welcome page loads its route";
    EXPECT_EQ(windows.ensure_page("assistant"), nullptr) << "no window, no page";
    windows.present("welcome");
    EXPECT_TRUE(windows.visible("welcome"));
  }
  settle();
}

}  // namespace
}  // namespace vorn::shell
