// The pill panel on a real display (1280 x 800, bare or under a window
// manager): its two forms, where they go (also when the screen changes
// size), kept above a window laid over it, the pill's commands as the page
// calls them, clicks outside it, and the picker shortcut's fallback when
// another X client holds the first candidate.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/settings.h"
#include "platform/launch/fake_url_opener.h"
#include "shell/app/app_config.h"
#include "shell/assets/asset_table.h"
#include "shell/keys/picker_shortcut.h"
#include "shell/keys/raw_input_watch.h"
#include "shell/keys/x_shortcuts.h"
#include "shell/pill/pill_commands.h"
#include "shell/pill/pill_panel.h"
#include "shell/tests/desktop_child.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/view_events.h"
#include "shell/windows/app_windows.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace vorn::shell {
namespace {

using Geometry = ScreenArea;

class PillOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
    app_ = desktop_test_application();
    ASSERT_TRUE(app_);
    pages_ = std::make_unique<AppPages>(assets_, content_security_policy({}), no_commands_, events_, browser_);
    windows_ = std::make_unique<AppWindows>(app_, *pages_);
    windows_->create(*startup_window(kPill));
    pill_ = std::make_unique<PillPanel>(*windows_, state_);
    commands::CommandTable table;
    register_pill_commands(table, *windows_, *pill_, state_);
    context_ = ports_.context();
    router_ = std::make_unique<commands::Router>(std::move(table), context_);
  }
  void TearDown() override {
    router_.reset();
    pill_.reset();
    // The windows hold the application; it leaves the bus only once they go.
    if (windows_) windows_->destroy_all();
    windows_.reset();
    pages_.reset();
    spin_for(50);
  }

  commands::Answer call(const std::string& name, const std::string& args = "{}") {
    std::optional<commands::Answer> answer = commands::call_and_wait(*router_, name, args);
    return answer.value_or(commands::Answer{false, "not found"});
  }

  // Where the pill's window is on the display, as the X server says.
  Geometry on_display() { return area_on_screen(GTK_WIDGET(windows_->find(kPill))); }
  // Under a window manager a window just shown is where GTK put it until the
  // manager frames it, and then briefly at the frame's corner: only a window
  // it manages (WM_STATE set) is where it will stay.
  bool managed() {
    const char* wm = std::getenv("VORN_TEST_WM");
    if (!wm || std::string_view(wm) == "none") return true;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(windows_->find(kPill)));
    Display* dpy = GDK_WINDOW_XDISPLAY(native);
    Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool normal = XGetWindowProperty(dpy, GDK_WINDOW_XID(native), wm_state, 0, 2, False, wm_state,
                                     &type, &format, &items, &after, &data) == Success &&
                  data && format == 32 && items >= 1 &&
                  reinterpret_cast<const long*>(data)[0] == 1;  // NormalState
    if (data) XFree(data);
    return normal;
  }
  bool settles_at(Geometry expected) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(windows_->find(kPill)));
    EXPECT_TRUE(window_manager_caught_up(display)) << "the window manager did not answer";
    bool ok = run_until([&] { return managed() && on_display() == expected; });
    EXPECT_EQ(on_display(), expected);
    return ok;
  }

  testing::TempHome home_;
  GtkApplication* app_ = nullptr;
  AssetTable assets_{std::vector<Asset>{{"/index.html", "<!doctype html><title>pill</title>"}}};
  NoCommands no_commands_;
  ViewEvents events_;
  platform::RecordingUrlOpener browser_;
  AppState state_;
  std::unique_ptr<AppPages> pages_;
  std::unique_ptr<AppWindows> windows_;
  std::unique_ptr<PillPanel> pill_;
  commands::HeadlessPorts ports_;
  commands::CommandContext context_;
  std::unique_ptr<commands::Router> router_;
};

constexpr Geometry kCollapsedHome{584, 28, 112, 24};
constexpr Geometry kExpandedHome{360, 24, 560, 380};

// The screen made another size, as the display settings do, and the display's
// own size again when the test ends, whatever happened.
class ScreenSize {
 public:
  ~ScreenSize() { set(1280, 800); }
  static bool set(int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    testing::ProgramResult done =
        testing::run_program({xkeys_path(), "screen", std::to_string(width), std::to_string(height)});
    EXPECT_EQ(done.out, size + "\n") << "the screen was not made " << size;
    return done.status == 0;
  }
};

// Where a window is in the stacking of the screen's windows (its window
// manager's frame, under one): a higher number is above.
int stacking_place(Display* dpy, Window w) {
  Window root = DefaultRootWindow(dpy);
  for (int depth = 0; depth < 8; ++depth) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &children, &count)) return -1;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  Window r = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &children, &count)) return -1;
  int place = -1;
  for (unsigned i = 0; i < count; ++i)
    if (children[i] == w) place = static_cast<int>(i);
  if (children) XFree(children);
  return place;
}

TEST_F(PillOnDisplay, TwoFormsAtTheTopCentre) {
  EXPECT_FALSE(windows_->visible(kPill)) << "hidden until its first form";
  pill_->collapse();
  EXPECT_TRUE(settles_at(kCollapsedHome));
  EXPECT_FALSE(pill_->expanded());
  GtkWindow* window = windows_->find(kPill);
  EXPECT_FALSE(gtk_window_get_accept_focus(window)) << "the dot never takes the focus";
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));

  EXPECT_EQ(call("expand_pill").text, "null");
  EXPECT_TRUE(settles_at(kExpandedHome));
  EXPECT_TRUE(pill_->expanded());
  EXPECT_TRUE(gtk_window_get_accept_focus(window));
  EXPECT_TRUE(pill_->watching_clicks());

  EXPECT_EQ(call("hide_pill").text, "null");
  EXPECT_TRUE(settles_at(kCollapsedHome));
  EXPECT_TRUE(windows_->visible(kPill)) << "hiding leaves the dot";
  EXPECT_FALSE(pill_->watching_clicks());
  EXPECT_EQ(call("hide_pill").text, "null");
  EXPECT_TRUE(settles_at(kCollapsedHome)) << "collapsing a collapsed pill keeps it";

  EXPECT_EQ(call("open_picker").text, "null");
  EXPECT_TRUE(settles_at(kExpandedHome));
}

TEST_F(PillOnDisplay, MovingItIsKept) {
  pill_->collapse();
  ASSERT_TRUE(settles_at(kCollapsedHome));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(call("move_pill", R"({"dx":1,"dy":0})").resolved);
  EXPECT_TRUE(settles_at({584 + 240, 28, 112, 24}));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(settings_get(*db, "pill_offset"), "240,0");

  // Pinned at the right-hand edge on the way, every step still counts back.
  for (int i = 0; i < 30; ++i) call("move_pill", R"({"dx":1,"dy":0})");
  EXPECT_TRUE(settles_at({1256, 28, 112, 24}));
  for (int i = 0; i < 40; ++i) call("move_pill", R"({"dx":-1,"dy":0})");
  EXPECT_EQ(settings_get(*db, "pill_offset"), "0,0");
  EXPECT_TRUE(settles_at(kCollapsedHome));

  commands::Answer missing = call("move_pill", R"({"dy":1})");
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.text, "invalid args `dx` for command `move_pill`: command move_pill missing required key dx");
  EXPECT_EQ(state_.pill_offset(), (PillOffset{0, 0}));

  call("expand_pill");
  call("move_pill", R"({"dx":0,"dy":1})");
  EXPECT_TRUE(settles_at({360, 48, 560, 380})) << "moved in its present form";
}

TEST_F(PillOnDisplay, PlacedAgainAtTheTopCentreWhenTheScreenChanges) {
  pill_->collapse();
  ASSERT_TRUE(settles_at(kCollapsedHome));
  ScreenSize restored;
  // Narrower than where the dot was: it would be half off the screen.
  ASSERT_TRUE(ScreenSize::set(640, 800));
  EXPECT_TRUE(settles_at({264, 28, 112, 24})) << "collapsed, on a screen 640 wide";
  ASSERT_TRUE(ScreenSize::set(1280, 800));
  EXPECT_TRUE(settles_at(kCollapsedHome)) << "collapsed, the screen 1280 wide again";

  pill_->expand(kNoEventTime);
  ASSERT_TRUE(settles_at(kExpandedHome));
  ASSERT_TRUE(ScreenSize::set(800, 600));
  EXPECT_TRUE(settles_at({120, 24, 560, 380})) << "expanded, on a screen 800 wide";
  ASSERT_TRUE(ScreenSize::set(1280, 800));
  EXPECT_TRUE(settles_at(kExpandedHome)) << "expanded, the screen 1280 wide again";
}

TEST_F(PillOnDisplay, KeptAboveAWindowLaidOverIt) {
  pill_->collapse();
  ASSERT_TRUE(settles_at(kCollapsedHome));
  Display* dpy = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(GTK_WIDGET(windows_->find(kPill))));
  Window pill = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(windows_->find(kPill))));
  // Another program's window, mapped over the dot and then raised again, as
  // a program brings itself to the front.
  DesktopChild other({xkeys_path(), "cover", "500", "0", "300", "120"});
  ASSERT_EQ(other.first_line().rfind("0x", 0), 0u) << other.first_line();
  Window cover = std::strtoul(other.first_line().c_str(), nullptr, 16);
  auto pill_above = [&] { return stacking_place(dpy, pill) > stacking_place(dpy, cover); };
  EXPECT_TRUE(run_until(pill_above)) << "a window mapped over the dot hides it";
  other.send("raise");
  EXPECT_EQ(other.next_line(60000), "raised");
  EXPECT_TRUE(run_until(pill_above)) << "a window raised over the dot hides it";
  EXPECT_TRUE(settles_at(kCollapsedHome));
}

TEST_F(PillOnDisplay, AimingAtAConversation) {
  EXPECT_EQ(call("aim_at", R"({"sessionId":"c-1"})").text, "null");
  EXPECT_EQ(state_.aim(), "c-1");
  commands::Answer wrong = call("aim_at", R"({"sessionId":7})");
  EXPECT_FALSE(wrong.resolved);
  EXPECT_EQ(state_.aim(), "c-1");
  call("aim_at", R"({"sessionId":null})");
  EXPECT_EQ(state_.aim(), std::nullopt);
  call("aim_at", R"({"sessionId":"c-2"})");
  call("aim_at");
  EXPECT_EQ(state_.aim(), std::nullopt);
}

TEST_F(PillOnDisplay, AClickOutsideCollapsesItAndOneInsideDoesNot) {
  std::unique_ptr<RawInputWatch> watch = RawInputWatch::open(
      gdk_display_get_name(gdk_display_get_default()),
      {.key = nullptr, .button = [this](int x, int y) { pill_->pointer_pressed(x, y); }});
  ASSERT_TRUE(watch);
  pill_->expand(kNoEventTime);
  ASSERT_TRUE(settles_at(kExpandedHome));
  testing::run_program({xkeys_path(), "click", "600", "300"});
  spin_for(300);
  EXPECT_TRUE(pill_->expanded()) << "a click inside the pill";
  testing::run_program({xkeys_path(), "click", "100", "700"});
  EXPECT_TRUE(run_until([&] { return !pill_->expanded(); }));
  EXPECT_TRUE(settles_at(kCollapsedHome));
  testing::run_program({xkeys_path(), "click", "100", "700"});
  spin_for(200);
  EXPECT_TRUE(settles_at(kCollapsedHome)) << "collapsed, clicks change nothing";
}

// The shortcut's view of the windows in this test.
class TestShortcutWindows : public ShortcutWindows {
 public:
  explicit TestShortcutWindows(AppWindows& windows) : windows_(windows) {}
  bool welcome_visible() override { return false; }
  void focus_welcome(EventTime) override {}
  bool pill_exists() override { return windows_.find(kPill) != nullptr; }
  bool pill_visible() override { return windows_.visible(kPill); }

 private:
  AppWindows& windows_;
};

TEST_F(PillOnDisplay, TheShortcutFallsBackWhenAnotherProgramHoldsIt) {
  EXPECT_EQ(call("picker_shortcut").text, "null") << "none registered yet";
  DesktopChild holder({xkeys_path(), "hold", "super+shift", "k"});
  ASSERT_EQ(holder.first_line(), "holding");
  XShortcuts shortcuts;
  TestShortcutWindows windows(*windows_);
  register_picker_shortcut(shortcuts, state_,
                           [&](EventTime at) { on_picker_shortcut(windows, *pill_, state_, events_, at); });
  EXPECT_EQ(call("picker_shortcut").text, "\"Super+Shift+J\"");

  pill_->collapse();
  ASSERT_TRUE(settles_at(kCollapsedHome));
  testing::run_program({xkeys_path(), "chord", "Super_L", "Shift_L", "j"});
  EXPECT_TRUE(settles_at(kExpandedHome));
  testing::run_program({xkeys_path(), "chord", "Super_L", "Shift_L", "k"});
  spin_for(200);
  EXPECT_TRUE(settles_at(kExpandedHome)) << "the held combination is not ours";
  testing::run_program({xkeys_path(), "chord", "Super_L", "Shift_L", "j"});
  EXPECT_TRUE(settles_at(kCollapsedHome));
}

}  // namespace
}  // namespace vorn::shell
