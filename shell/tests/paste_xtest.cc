// paste_text on a real display: the text goes into a focused GTK entry
// through the clipboard and XTest's Ctrl+V, and afterwards another program
// reads from the clipboard exactly what it held before (a text and a
// non-text form). What another program owns in real use is another X
// client's here (xkeys): the person's clipboard, copied in another program,
// comes back form for form; receivers busy for a while before they fetch a
// paste get the text, not the person's clipboard, also while a
// clipboard-history tool fetches every new text as it appears.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

bool display_ready() {
  gdk_set_allowed_backends("x11");
  return gtk_init_check(nullptr, nullptr);
}

// What another program offers on the clipboard: target, bytes.
using Forms = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> offer_argv(const Forms& forms) {
  std::vector<std::string> argv = {xkeys_path(), "offer"};
  for (const auto& [target, bytes] : forms) {
    argv.push_back(target);
    argv.push_back(bytes);
  }
  return argv;
}

TEST(ClipboardOnDisplay, EveryFormOfAnotherProgramsCopyComesBackByteForByte) {
  if (!display_ready()) GTEST_SKIP() << "no X11 display";
  GtkClipboard clipboard;
  const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe2\x9c\x93 copied";  // 日本語 ✓ copied
  const std::string uri = "file:///home/me/Tuning%20the%20cache.md";
  const std::vector<std::pair<std::string, Forms>> copies = {
      // A text copied in a toolkit program: the text in its forms, the Latin-1
      // one with what it cannot hold escaped.
      {"a text",
       {{"UTF8_STRING", text},
        {"text/plain;charset=utf-8", text},
        {"STRING", "\\u65e5\\u672c\\u8a9e \\u2713 copied"}}},
      // A file copied in a file manager.
      {"a file",
       {{"x-special/gnome-copied-files", "copy\n" + uri},
        {"text/uri-list", uri + "\r\n"},
        {"UTF8_STRING", "/home/me/Tuning the cache.md"}}},
  };
  for (const auto& [what, forms] : copies) {
    int whole = 0;
    for (int round = 0; round < 30; ++round) {
      DesktopChild owner(offer_argv(forms));
      ASSERT_EQ(owner.first_line(), "owning");
      // As a paste saves it and puts it back.
      platform::ClipboardContents saved = off_main<platform::ClipboardContents>([&] { return clipboard.contents(); });
      bool put = off_main<bool>([&] { return clipboard.put_contents(saved); });
      bool same = put && saved.size() == forms.size();
      for (const auto& [target, bytes] : forms) {
        testing::ProgramResult back = run_while_serving({xkeys_path(), "clipboard", target});
        if (back.status != 0 || back.out != bytes) {
          same = false;
          ADD_FAILURE() << what << ", round " << round + 1 << ": " << target << " came back as '" << back.out
                        << "' (" << saved.size() << " forms saved)";
        }
      }
      whole += same ? 1 : 0;
    }
    EXPECT_EQ(whole, 30) << what << ": round trips that gave back every form";
  }
}

// Receivers busy for a while before they fetch the paste, and one that never
// does; alone, and beside a clipboard-history tool (another program) that
// fetches every new clipboard text the moment it appears, as most desktops
// run one. Only the receiver's own fetch is the paste: the tool's is not.
TEST(ClipboardOnDisplay, BusyReceiversGetTheTextAndThePersonsClipboardComesBackAfter) {
  if (!display_ready()) GTEST_SKIP() << "no X11 display";
  GtkClipboard clipboard;
  const char* display = gdk_display_get_name(gdk_display_get_default());
  XTestKeySender keys(display ? display : "");
  const Forms person = {{"UTF8_STRING", "PERSON SECRET CLIPBOARD"}, {"text/html", "<b>PERSON</b>"}};
  struct Case {
    std::optional<int> fetches_after_ms;  // none: a window that never pastes
    bool pasted;
  };
  for (bool history : {false, true}) {
    std::unique_ptr<DesktopChild> tool;
    if (history) {
      tool = std::make_unique<DesktopChild>(std::vector<std::string>{xkeys_path(), "history"});
      ASSERT_EQ(tool->first_line(), "watching");
    }
    for (const Case& c : {Case{0, true}, Case{700, true}, Case{1500, true}, Case{std::nullopt, false}}) {
      std::string label = (c.fetches_after_ms ? std::to_string(*c.fetches_after_ms) + " ms" : "never") +
                          (history ? ", a clipboard history watching" : "");
      DesktopChild owner(offer_argv(person));
      ASSERT_EQ(owner.first_line(), "owning");
      std::vector<std::string> argv = {xkeys_path(), "window", "the receiver"};
      if (c.fetches_after_ms) argv.push_back(std::to_string(*c.fetches_after_ms));
      DesktopChild receiver(argv);
      ASSERT_EQ(receiver.first_line().rfind("0x", 0), 0u) << "the receiver holds the focus: " << receiver.first_line();

      bool pasted = off_main<bool>(
          [&] { return platform::paste_text(clipboard, keys, platform::system_clock(), "the brief\nfor you"); });
      EXPECT_EQ(pasted, c.pasted) << label;
      if (c.fetches_after_ms) {
        // The receiver says what it got once it has it (it pressed Ctrl+V first).
        std::string line;
        // (The clipboard is served meanwhile: it may be ours.)
        for (int i = 0; i < 5 && line.rfind("pasted", 0) != 0; ++i)
          line = off_main<std::string>([&] { return receiver.next_line(); });
        EXPECT_EQ(line, "pasted the brief\\nfor you") << label;
      }
      if (tool) {
        // The tool did fetch the text as it appeared (it was there to be
        // taken for the receiver).
        std::string line;
        for (int i = 0; i < 10 && line != "copied the brief\\nfor you"; ++i)
          line = off_main<std::string>([&] { return tool->next_line(); });
        EXPECT_EQ(line, "copied the brief\\nfor you") << label;
      }
      for (const auto& [target, bytes] : person) {
        testing::ProgramResult back = run_while_serving({xkeys_path(), "clipboard", target});
        EXPECT_EQ(back.out, bytes) << label << ": the person's " << target << " afterwards";
      }
    }
  }
}

}  // namespace
}  // namespace vorn::shell
