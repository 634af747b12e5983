// paste_text on a real display: the text goes into a focused GTK entry
// through the clipboard and XTest's Ctrl+V, and afterwards another program
// reads from the clipboard exactly what it held before (a text and a
// non-text form).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "platform/input/paste_text.h"
#include "platform/system/clock.h"
#include "shell/clipboard/gtk_clipboard.h"
#include "shell/clipboard/xtest_key_sender.h"
#include "shell/tests/desktop_child.h"
#include "tests/support/run_program.h"

// Last: Xlib's macros (None, Status, ...) would clash with the names above.
#include <gdk/gdkx.h>

namespace vorn::shell {
namespace {

// Runs the main loop until `done` holds or `ms` have passed.
bool spin_until(const std::function<bool()>& done, int ms) {
  gint64 deadline = g_get_monotonic_time() + ms * 1000LL;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// Runs `work` on a thread of its own while this thread runs the main loop
// (which serves the clipboard and the keys meanwhile), as the application's
// workers do.
template <typename Result>
Result off_main(const std::function<Result()>& work) {
  std::atomic<bool> done{false};
  Result result{};
  std::thread t([&] {
    result = work();
    done = true;
  });
  spin_until([&] { return done.load(); }, 20000);
  t.join();
  return result;
}

testing::ProgramResult run_while_serving(const std::vector<std::string>& argv) {
  return off_main<testing::ProgramResult>([&] { return testing::run_program(argv); });
}

TEST(PasteOnDisplay, TheTextIsTypedAndTheClipboardComesBackWhole) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X11 display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(window); }, 60000));
  // The test gives its window the keyboard focus once it is on the screen
  // (on bare X nobody else would; a window manager may not have shown it
  // yet), and waits until the window has it.
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  Display* dpy = GDK_WINDOW_XDISPLAY(gdk_window);
  ASSERT_TRUE(spin_until(
      [&] {
        if (gtk_window_has_toplevel_focus(GTK_WINDOW(window))) return true;
        XWindowAttributes attributes{};
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        if (XGetWindowAttributes(dpy, GDK_WINDOW_XID(gdk_window), &attributes) &&
            attributes.map_state == IsViewable)
          XSetInputFocus(dpy, GDK_WINDOW_XID(gdk_window), RevertToParent, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        spin_for(100);
        return false;
      },
      60000));
  gtk_widget_grab_focus(entry);

  GtkClipboard clipboard;
  const std::string binary("\x01\x02 not text \xff", 14);
  platform::ClipboardContents earlier = {{"UTF8_STRING", "copied earlier", ""},
                                         {"application/x-vorn-test", binary, ""}};
  ASSERT_TRUE(off_main<bool>([&] { return clipboard.put_contents(earlier); }));

  const char* display = gdk_display_get_name(gdk_display_get_default());
  XTestKeySender keys(display ? display : "");
  bool typed = off_main<bool>([&] {
    return platform::paste_text(clipboard, keys, platform::system_clock(), "pasted by Vorn: it's \"here\"");
  });
  EXPECT_TRUE(typed);
  spin_until([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) != ""; }, 60000);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "pasted by Vorn: it's \"here\"");

  testing::ProgramResult text = run_while_serving({xkeys_path(), "clipboard", "UTF8_STRING"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "copied earlier");
  testing::ProgramResult other = run_while_serving({xkeys_path(), "clipboard", "application/x-vorn-test"});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out, binary);
  gtk_widget_destroy(window);
  spin_for(50);
}

}  // namespace
}  // namespace vorn::shell
