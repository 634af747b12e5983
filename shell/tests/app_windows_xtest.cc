// The application's windows on a real display: made from their specs with
// their label as role, home hides when closed, the pill cannot be closed,
// and a window asked for comes to the workspace the person is on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/launch/fake_url_opener.h"
#include "shell/app/app_config.h"
#include "shell/app/command_dispatch.h"
#include "shell/assets/asset_table.h"
#include "shell/tests/desktop_child.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/view_events.h"
#include "shell/windows/app_windows.h"
#include "tests/support/run_program.h"

// After gtest: X11's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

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

// A CARDINAL or WINDOW property of a window, read on a connection of the
// test's own (what a pager sees); none when the window has none.
std::optional<unsigned long> x_property(Display* dpy, Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, type, &actual,
                         &format, &items, &after, &data) == Success &&
      data && items == 1 && format == 32)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// Home (the tray's and the picker's "Open Vorn") and the welcome window (the
// picker shortcut during onboarding) left open on the first workspace while
// the person moved to another: asked for, each comes to the workspace shown
// and is the active window. Before, the window manager only marked it as
// wanting attention, and nothing showed. Needs a window manager with
// workspaces (openbox has four).
TEST(AppWindows, AWindowAskedForComesToTheWorkspaceShown) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(gdk_display)) GTEST_SKIP() << "not X11";
  Display* dpy = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(gdk_display)));
  ASSERT_NE(dpy, nullptr);
  Window root = DefaultRootWindow(dpy);
  std::optional<unsigned long> workspaces =
      x_property(dpy, root, "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
  if (!workspaces || *workspaces < 2) {
    XCloseDisplay(dpy);
    GTEST_SKIP() << "no window manager with workspaces";
  }
  auto shown = [&] { return x_property(dpy, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL); };
  auto show_workspace = [&](unsigned long n) {
    // The person switches, through the pager (another program).
    testing::ProgramResult r = testing::run_program({xkeys_path(), "desktop", std::to_string(n)});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(run_until([&] { return shown() == n; })) << "workspace " << n << " was not shown";
  };

  GtkApplication* app = desktop_test_application();
  ASSERT_TRUE(app);
  AssetTable assets(std::vector<Asset>{{"/index.html", "<!doctype html><title>x</title>"}});
  NoCommands commands;
  ViewEvents events;
  platform::RecordingUrlOpener browser;
  {
    AppPages pages(assets, content_security_policy({}), commands, events, browser);
    AppWindows windows(app, pages);
    for (const WindowSpec& spec : startup_windows())
      if (spec.label == kHome || spec.label == kWelcome)
        windows.create(spec, PageLoad::kWhenNeeded);
    unsigned long next = 1;
    for (std::string_view label : {kHome, kWelcome}) {
      SCOPED_TRACE(std::string(label));
      show_workspace(0);
      Window window = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(windows.find(label))));
      auto on = [&] { return x_property(dpy, window, "_NET_WM_DESKTOP", XA_CARDINAL); };
      auto active = [&] { return x_property(dpy, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); };
      windows.present(label);
      ASSERT_TRUE(run_until([&] { return on() == 0ul && active() == window; }))
          << "shown on the first workspace";
      show_workspace(next);
      windows.present(label);
      EXPECT_TRUE(run_until([&] { return on() == next && active() == window; }))
          << "asked for on workspace " << next << ", the window is on " << on().value_or(99)
          << ", the active one " << active().value_or(0) << ", not " << window;
      EXPECT_EQ(shown(), next) << "the person was taken to another workspace";
      windows.hide(label);
      next++;
    }
    show_workspace(0);
  }
  XCloseDisplay(dpy);
  settle();
}

}  // namespace
}  // namespace vorn::shell
