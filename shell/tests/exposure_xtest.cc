// What the picker uncovers is drawn again at once, on bare X and under
// openbox (neither composites: each window draws what it is shown again):
// home with its page, under the picker opened and closed again while the
// person is in another program. The pointer stays off home and the focus
// elsewhere, so nothing but the exposure makes home draw; the uncovered area
// is judged on the screen, one flat colour being the window's background
// where the page was not drawn.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/launch/fake_url_opener.h"
#include "shell/app/app_config.h"
#include "shell/app/app_state.h"
#include "shell/assets/asset_table.h"
#include "shell/pill/pill_panel.h"
#include "shell/tests/desktop_child.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/view_events.h"
#include "shell/windows/app_windows.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

// Last: Xlib's macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vorn::shell {
namespace {

using Area = ScreenArea;

// A page of many colours wherever it is drawn, and nothing that moves or
// answers the pointer.
constexpr std::string_view kPage =
    "<!doctype html><style>html,body{margin:0;height:100%}"
    "body{background:linear-gradient(90deg,#c84040,#4040c8);font:18px sans-serif;color:#fff}</style>"
    "<p>Tuning the cache for the search page</p>";

// A frame of the page draws the whole view, and so anything the area lacked:
// the fault shows only once the page has stopped drawing frames (it loaded,
// its fonts came, the focus has moved).
constexpr int kQuietMs = 1000;

// A flat area is one colour; a drawn page gives hundreds here.
constexpr size_t kDrawn = 16;

// How long the uncovered area may take to be drawn: it is meant to be at
// once; the bound is for a machine busy with tests side by side. Undrawn, it
// stays flat for as long as nothing touches the page.
constexpr int kDrawnWithinMs = 10000;

class Exposure : public ::testing::Test {
 protected:
  void SetUp() override {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
    app_ = desktop_test_application();
    ASSERT_TRUE(app_);
    pages_ = std::make_unique<AppPages>(assets_, content_security_policy({}), no_commands_, events_, browser_);
    windows_ = std::make_unique<AppWindows>(app_, *pages_);
    windows_->create(*startup_window(kHome));
    windows_->create(*startup_window(kPill));
    pill_ = std::make_unique<PillPanel>(*windows_, state_);
    dpy_ = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Off home, where a person's pointer may be too.
    testing::run_program({xkeys_path(), "point", "5", "795"});
  }
  void TearDown() override {
    pill_.reset();
    if (windows_) windows_->destroy_all();
    windows_.reset();
    pages_.reset();
    spin_for(50);
  }

  // The distinct colours the screen shows in the area.
  size_t colours(Area a) {
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), a.x, a.y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> seen;
    for (int j = 0; j < image->height; ++j)
      for (int i = 0; i < image->width && seen.size() <= kDrawn; ++i) seen.insert(XGetPixel(image, i, j) & 0xffffff);
    XDestroyImage(image);
    return seen.size();
  }
  // Whether the area shows the page drawn, waiting until it does (the page
  // loading, or the area drawn again) for `ms` at most.
  bool drawn_within(Area a, int ms) { return run_until([&] { return colours(a) > kDrawn; }, ms); }

  // Where a window of ours is on the screen, as the X server says.
  Area on_screen(std::string_view label) { return area_on_screen(GTK_WIDGET(windows_->find(label))); }
  bool pill_is(Area expected) {
    EXPECT_TRUE(window_manager_caught_up(gdk_display_get_default())) << "the window manager did not answer";
    bool ok = run_until([&] { return on_screen(kPill) == expected; });
    EXPECT_EQ(on_screen(kPill), expected);
    return ok;
  }
  // Home shown, its page drawn where `area` is.
  void home_drawn_at(Area area) {
    windows_->present(kHome);
    ASSERT_TRUE(run_until([&] { return windows_->visible(kHome); }));
    g_signal_connect(windows_->view(kHome), "draw", G_CALLBACK(count_draw), &draws_);
    ASSERT_TRUE(drawn_within(area, 120000)) << "home's page was never drawn at " << area << " (home at "
                                            << on_screen(kHome) << ")";
  }
  static gboolean count_draw(GtkWidget*, cairo_t*, gpointer draws) {
    ++*static_cast<int64_t*>(draws);
    return FALSE;
  }
  // Until home has drawn nothing for kQuietMs.
  bool home_quiet() {
    int64_t seen = draws_;
    gint64 since = g_get_monotonic_time();
    return run_until([&] {
      if (draws_ != seen) {
        seen = draws_;
        since = g_get_monotonic_time();
      }
      return g_get_monotonic_time() - since >= kQuietMs * 1000LL;
    });
  }

  testing::TempHome home_;
  GtkApplication* app_ = nullptr;
  AssetTable assets_{std::vector<Asset>{{"/index.html", kPage}}};
  NoCommands no_commands_;
  ViewEvents events_;
  platform::RecordingUrlOpener browser_;
  AppState state_;
  std::unique_ptr<AppPages> pages_;
  std::unique_ptr<AppWindows> windows_;
  std::unique_ptr<PillPanel> pill_;
  Display* dpy_ = nullptr;
  int64_t draws_ = 0;
};

TEST_F(Exposure, WhatThePickerCoveredOverHomeIsDrawnAgain) {
  // Below the collapsed pill, inside the open picker (560 x 380 at 360,24),
  // over home, and clear of the window in front (400 x 300 at 100,100, and
  // its frame under a window manager).
  const Area uncovered{520, 60, 400, 330};
  home_drawn_at(uncovered);
  pill_->collapse();
  ASSERT_TRUE(pill_is({584, 28, 112, 24}));
  // The person is in another program: when the picker closes, the focus goes
  // back there, and nothing but the exposure makes home draw.
  DesktopChild front({xkeys_path(), "window", "the application in front"});
  ASSERT_EQ(front.first_line().rfind("0x", 0), 0u) << front.first_line();
  for (int round = 1; round <= 2; ++round) {
    pill_->expand(kNoEventTime);
    ASSERT_TRUE(pill_is({360, 24, 560, 380}));
    ASSERT_TRUE(home_quiet()) << "home kept drawing";
    pill_->collapse();
    ASSERT_TRUE(pill_is({584, 28, 112, 24}));
    EXPECT_TRUE(drawn_within(uncovered, kDrawnWithinMs))
        << "round " << round << ": what the picker covered stays " << colours(uncovered) << " colour(s)";
    front.send("focus");
  }
}

}  // namespace
}  // namespace vorn::shell
