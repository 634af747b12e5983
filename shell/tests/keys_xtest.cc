// The keys and the clipboard on a real display: the picker shortcut taken
// with XGrabKey, raw key events from XTest becoming double taps, and a file on
// the clipboard read back by another X client.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "shell/app/app_state.h"
#include "shell/clipboard/gtk_clipboard.h"
#include "shell/keys/double_tap.h"
#include "shell/keys/picker_shortcut.h"
#include "shell/keys/raw_input_watch.h"
#include "shell/keys/x_shortcuts.h"
#include "shell/tests/desktop_child.h"
#include "tests/support/run_program.h"

namespace vorn::shell {
namespace {

bool display_ready() {
  gdk_set_allowed_backends("x11");
  return gtk_init_check(nullptr, nullptr);
}

// Runs an xkeys verb to its end while the main loop keeps serving.
testing::ProgramResult xkeys(std::vector<std::string> args) {
  args.insert(args.begin(), xkeys_path());
  testing::ProgramResult result;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    result = testing::run_program(args);
    done = true;
  });
  run_until([&] { return done.load(); }, 15000);
  runner.join();
  spin_for(50);
  return result;
}

TEST(KeysOnTheDisplay, PickerShortcutFirstCandidate) {
  if (!display_ready()) GTEST_SKIP() << "no X11 display";
  AppState state;
  XShortcuts shortcuts;
  int presses = 0;
  EventTime pressed_at = kNoEventTime;
  std::optional<ShortcutCandidate> taken = register_picker_shortcut(shortcuts, state, [&](EventTime at) {
    ++presses;
    pressed_at = at;
  });
  ASSERT_TRUE(taken);
  EXPECT_EQ(state.picker_shortcut(), "Super+Shift+K");
  xkeys({"chord", "Super_L", "Shift_L", "k"});
  EXPECT_TRUE(run_until([&] { return presses == 1; }));
  EXPECT_NE(pressed_at, kNoEventTime) << "the press comes with the X server's time";
  spin_for(100);
  EXPECT_EQ(presses, 1) << "the release does not act";
  xkeys({"chord", "Super_L", "k"});
  spin_for(100);
  EXPECT_EQ(presses, 1) << "another combination";
}

TEST(KeysOnTheDisplay, TapsOfAnotherClientBecomeDoubleTaps) {
  if (!display_ready()) GTEST_SKIP() << "no X11 display";
  DoubleTapInput taps({platform::kRightSuperMask, platform::kLeftControlMask});
  std::vector<uint64_t> fired;
  int releases = 0;
  std::vector<std::pair<int, int>> clicks;
  std::unique_ptr<RawInputWatch> watch = RawInputWatch::open(
      gdk_display_get_name(gdk_display_get_default()),
      {.key =
           [&](unsigned keycode, unsigned long keysym, bool pressed, int64_t time_ms) {
             if (std::optional<uint64_t> mask = taps.key(keycode, keysym, pressed, time_ms)) fired.push_back(*mask);
             if (!pressed) ++releases;
           },
       .button = [&](int x, int y) { clicks.emplace_back(x, y); }});
  ASSERT_TRUE(watch) << "the display has XInput 2";
  // Two taps GAP_MS apart (the X server spaces them), until the watch has
  // seen both: whatever they make is decided by then.
  auto tap_twice = [&](const char* key, const char* gap_ms) {
    int before = releases;
    xkeys({"tap", key, gap_ms});
    return run_until([&] { return releases >= before + 2; });
  };
  // A display server stalled by a loaded machine may stamp two quick taps
  // farther apart than they were sent: a person would tap again, three times.
  auto double_tap = [&](const char* key, const char* gap_ms) {
    size_t before = fired.size();
    for (int i = 0; i < 3 && fired.size() == before; ++i) EXPECT_TRUE(tap_twice(key, gap_ms));
    return fired.size() > before;
  };

  EXPECT_TRUE(double_tap("Super_R", "200"));
  EXPECT_EQ(fired, std::vector<uint64_t>{platform::kRightSuperMask});
  EXPECT_TRUE(tap_twice("Super_R", "500"));
  EXPECT_EQ(fired, std::vector<uint64_t>{platform::kRightSuperMask}) << "500 ms apart is no double tap";
  EXPECT_TRUE(double_tap("Control_L", "150"));
  EXPECT_EQ(fired, (std::vector<uint64_t>{platform::kRightSuperMask, platform::kLeftControlMask}));

  xkeys({"click", "300", "400"});
  EXPECT_TRUE(run_until([&] { return !clicks.empty(); }));
  EXPECT_EQ(clicks.front(), (std::pair<int, int>{300, 400}));
}

TEST(KeysOnTheDisplay, AFileOnTheClipboardIsReadBackByAnotherClient) {
  if (!display_ready()) GTEST_SKIP() << "no X11 display";
  // This thread is the main thread, as in the application, where the loop
  // owns the default context while it runs.
  g_main_context_acquire(nullptr);
  GtkClipboard clipboard;
  EXPECT_EQ(clipboard.change_count(), 0);
  std::atomic<bool> put{false};
  std::atomic<bool> ok{false};
  // From another thread, as the quick grab does.
  std::thread grab([&] {
    ok = clipboard.put_file("/tmp/grabs/Tuning the cache.md");
    put = true;
  });
  run_until([&] { return put.load(); });
  grab.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(clipboard.change_count(), 1);
  spin_for(100);
  EXPECT_EQ(clipboard.change_count(), 1) << "our own write is counted once";

  testing::ProgramResult targets = xkeys({"clipboard"});
  EXPECT_EQ(targets.status, 0);
  EXPECT_NE(targets.out.find("text/uri-list\n"), std::string::npos) << targets.out;
  EXPECT_NE(targets.out.find("x-special/gnome-copied-files\n"), std::string::npos) << targets.out;
  testing::ProgramResult uris = xkeys({"clipboard", "text/uri-list"});
  EXPECT_EQ(uris.out, "file:///tmp/grabs/Tuning%20the%20cache.md\r\n");
  testing::ProgramResult copied = xkeys({"clipboard", "x-special/gnome-copied-files"});
  EXPECT_EQ(copied.out, "copy\nfile:///tmp/grabs/Tuning%20the%20cache.md");

  {
    // Another program copies something: counted.
    DesktopChild other({xkeys_path(), "own", "something else"});
    ASSERT_EQ(other.first_line(), "owning");
    EXPECT_TRUE(run_until([&] { return clipboard.change_count() == 2; }));
  }
  EXPECT_TRUE(clipboard.put_file("/tmp/b.md"));
  EXPECT_EQ(clipboard.change_count(), 3);
  EXPECT_EQ(xkeys({"clipboard", "text/uri-list"}).out, "file:///tmp/b.md\r\n");
  g_main_context_release(nullptr);
}

}  // namespace
}  // namespace vorn::shell
