// Test support for the desktop tests: a helper program kept running beside a
// test (another X client holding a key, owning the clipboard, a fake
// notification service), started with an argument vector and ended by its
// process id; and running the main loop until something holds.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vorn::shell {

class DesktopChild {
 public:
  // Starts the program and waits for its first line of output (up to 60 s: a
  // Python helper importing GLib on a loaded machine takes seconds).
  explicit DesktopChild(const std::vector<std::string>& argv);
  ~DesktopChild();
  DesktopChild(const DesktopChild&) = delete;
  DesktopChild& operator=(const DesktopChild&) = delete;
  const std::string& first_line() const { return first_line_; }
  // The program's next line of output, waiting up to `timeout_ms`; empty
  // when none came.
  std::string next_line(int timeout_ms = 10000);
  // Writes the line (and a line break) to the program's input.
  void send(const std::string& line);

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string first_line_;
};

// A window's place and size on the screen.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenArea&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ScreenArea& a);

// Where a realized window is on the screen, as the X server says (not as GTK
// last asked it to be).
ScreenArea area_on_screen(GtkWidget* window);

// Iterates the default main context until `done` holds or the time is up;
// whether it held. The deadline is generous: it only bounds a failing wait,
// and a loaded machine (tests side by side) is slow.
bool run_until(const std::function<bool()>& done, int timeout_ms = 120000);
void spin_for(int ms);

// Returns once the window manager, if one runs, has handled every request
// this process made of the display so far (it handles them in order, so its
// answer to a request made now comes after); whether it answered in time.
// Without that, a window moved and mapped again can look settled where it
// was before the manager took it up.
bool window_manager_caught_up(GdkDisplay* display, int timeout_ms = 120000);

// The one application the desktop tests' windows belong to, registered on
// the session bus at first use and kept for the process: a second
// GtkApplication cannot register in the same process once one has.
GtkApplication* desktop_test_application();

// The path of the xkeys helper built with the tests.
std::string xkeys_path();

}  // namespace vorn::shell
