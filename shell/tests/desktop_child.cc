/*
 * Provides helpers for tests on a real X11 display. DesktopChild runs a helper program with pipes
 * on its standard input and output and reads its first line while starting. It then trades lines
 * with the helper until destruction closes the input and reaps it. The free functions read a
 * window's place on the screen, spin the GLib main context until a condition holds, wait for the
 * window manager on a private X connection, and hand out one shared test application.
 */
#include "shell/tests/desktop_child.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace vorn::shell {

// argv[0] must be a path, since posix_spawn does not search PATH. If spawning fails, pid_ is -1
// but the pipe ends are still kept.
DesktopChild::DesktopChild(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin and stdout become in[0] and out[1]; the parent's ends are closed in the
  // child, so end-of-file can reach each side.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  char c = 0;
  pollfd p{out_, POLLIN, 0};
  // Each byte waits up to 60 s. The line stops at a newline, 256 bytes, end-of-file or a timeout,
  // and the newline is not kept.
  while (pid_ > 0 && first_line_.size() < 256 && poll(&p, 1, 60000) == 1 && read(out_, &c, 1) == 1 && c != '\n')
    first_line_ += c;
}

DesktopChild::~DesktopChild() {
  // After its input is closed, the helper gets about a second (100 waits of 10 ms) before SIGTERM
  // and a blocking wait.
  if (in_ >= 0) close(in_);  // helpers that wait for their input to end now end
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

// The whole line must arrive within timeout_ms. On timeout or end-of-file it returns empty and
// drops any partial line, so that result looks the same as an empty line.
std::string DesktopChild::next_line(int timeout_ms) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char c = 0;
  while (out_ >= 0) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, left) != 1 || read(out_, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

void DesktopChild::send(const std::string& line) {
  std::string text = line + "\n";
  // A short or failed write closes the input for good, and later sends do nothing.
  if (in_ >= 0 && write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    close(in_);
    in_ = -1;
  }
}

std::ostream& operator<<(std::ostream& out, const ScreenArea& a) {
  return out << a.width << "x" << a.height << "+" << a.x << "+" << a.y;
}

ScreenArea area_on_screen(GtkWidget* window) {
  GdkWindow* native = gtk_widget_get_window(window);
  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  XGetGeometry(dpy, GDK_WINDOW_XID(native), &root, &x, &y, &w, &h, &border, &depth);
  // The position is the window's origin translated to the root window, replacing XGetGeometry's
  // parent-relative one, so the area is in screen coordinates without the manager's frame.
  XTranslateCoordinates(dpy, GDK_WINDOW_XID(native), root, 0, 0, &x, &y, &child);
  return {x, y, static_cast<int>(w), static_cast<int>(h)};
}

// Drains pending events before each check, then sleeps 5 ms; one last check after the deadline
// still counts.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

void spin_for(int ms) { run_until([] { return false; }, ms); }

bool window_manager_caught_up(GdkDisplay* display, int timeout_ms) {
  // With no X11, or no manager setting _NET_SUPPORTING_WM_CHECK, there is nothing to wait for.
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  gdk_display_sync(display);  // what GTK asked has reached the server
  // A connection of our own, so GDK never sees the window or its events.
  static Display* dpy = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(display)));
  if (!dpy) return false;
  Window root = DefaultRootWindow(dpy);
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool managed = XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                                    &data) == Success &&
                 data && items == 1;
  if (data) XFree(data);
  if (!managed) return true;
  // An unmapped window asking for the frame it would get: the manager
  // answers by setting _NET_FRAME_EXTENTS on it.
  static Window probe = [] {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    return XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWEventMask, &attributes);
  }();
  Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
  // Deleting first means only a value set in answer to this request ends the wait.
  XDeleteProperty(dpy, probe, extents);
  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = probe;
  ask.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
  ask.xclient.format = 32;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
  XFlush(dpy);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == extents &&
          event.xproperty.state == PropertyNewValue)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Registered once per process and shared by every test; if registration fails, it stays null from
// then on.
GtkApplication* desktop_test_application() {
  static GtkApplication* app = [] {
    GtkApplication* made = gtk_application_new("app.vorn.desktop-test", G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(made), nullptr, nullptr)) {
      g_object_unref(made);
      return static_cast<GtkApplication*>(nullptr);
    }
    return made;
  }();
  return app;
}

std::string xkeys_path() { return VORN_XKEYS; }

}  // namespace vorn::shell
