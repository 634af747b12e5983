// A small X client for the desktop tests: presses keys and clicks through
// XTest (as a person would, one event each, no stray modifiers), holds a
// key combination the way another program would, and reads the clipboard as
// another program would.
//
//   xkeys tap KEYSYM GAP_MS [COUNT]   COUNT presses (2), GAP_MS apart, press to press;
//                                     prints the monotonic time of the last press (ns)
//   xkeys chord KEYSYM...             presses them in order, releases in reverse
//   xkeys click X Y                   moves the pointer there and clicks button 1
//   xkeys hold MODS KEY               grabs MODS+KEY (e.g. super+shift k) on the root
//                                     window, prints "holding", keeps it until stdin ends
//   xkeys clipboard [TARGET]          prints the CLIPBOARD as TARGET (default: the
//                                     list of targets, one per line); exit 1 if none
//   xkeys own TEXT                    takes the CLIPBOARD with TEXT as UTF8_STRING, prints
//                                     "owning", serves it until stdin ends
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void pause_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, nullptr);
}

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

KeyCode code_of(Display* dpy, const char* name) {
  KeySym sym = XStringToKeysym(name);
  if (sym == NoSymbol) {
    std::fprintf(stderr, "xkeys: no keysym %s\n", name);
    std::exit(2);
  }
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (code == 0) {
    std::fprintf(stderr, "xkeys: no key for %s\n", name);
    std::exit(2);
  }
  return code;
}

void key(Display* dpy, KeyCode code, bool down) {
  XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
  XSync(dpy, False);
}

int tap(Display* dpy, int argc, char** argv) {
  if (argc < 4) return 2;
  KeyCode code = code_of(dpy, argv[2]);
  long gap = std::atol(argv[3]);
  int count = argc > 4 ? std::atoi(argv[4]) : 2;
  long long last = 0;
  for (int i = 0; i < count; ++i) {
    long long start = monotonic_ns();
    last = start;
    key(dpy, code, true);
    pause_ms(30);
    key(dpy, code, false);
    if (i + 1 < count) {
      long long next = start + gap * 1000000LL;
      long long now = monotonic_ns();
      if (next > now) pause_ms(static_cast<long>((next - now) / 1000000LL));
    }
  }
  std::printf("%lld\n", last);
  return 0;
}

int chord(Display* dpy, int argc, char** argv) {
  std::vector<KeyCode> codes;
  for (int i = 2; i < argc; ++i) codes.push_back(code_of(dpy, argv[i]));
  for (KeyCode c : codes) {
    key(dpy, c, true);
    pause_ms(10);
  }
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    key(dpy, *it, false);
    pause_ms(10);
  }
  return 0;
}

int click(Display* dpy, int argc, char** argv) {
  if (argc < 4) return 2;
  XTestFakeMotionEvent(dpy, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
  XSync(dpy, False);
  pause_ms(20);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XSync(dpy, False);
  pause_ms(20);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
  return 0;
}

int hold(Display* dpy, int argc, char** argv) {
  if (argc < 4) return 2;
  unsigned mods = 0;
  std::string list = argv[2];
  for (size_t at = 0; at <= list.size();) {
    size_t plus = list.find('+', at);
    std::string name = list.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    if (name == "super") mods |= XkbKeysymToModifiers(dpy, XK_Super_L);
    else if (name == "alt") mods |= XkbKeysymToModifiers(dpy, XK_Alt_L);
    else if (name == "shift") mods |= ShiftMask;
    else if (name == "ctrl") mods |= ControlMask;
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  XGrabKey(dpy, code_of(dpy, argv[3]), mods, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  std::printf("holding\n");
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}

int clipboard(Display* dpy, int argc, char** argv) {
  Atom selection = XInternAtom(dpy, "CLIPBOARD", False);
  Atom targets = XInternAtom(dpy, "TARGETS", False);
  Atom target = argc > 2 ? XInternAtom(dpy, argv[2], False) : targets;
  Atom property = XInternAtom(dpy, "XKEYS_CLIPBOARD", False);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(dpy, selection, target, property, w, CurrentTime);
  XFlush(dpy);
  long long deadline = monotonic_ns() + 5000000000LL;
  while (monotonic_ns() < deadline) {
    if (!XPending(dpy)) {
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type != SelectionNotify) continue;
    if (event.xselection.property == None) return 1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
    if (!data) return 1;
    if (target == targets) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(dpy, atoms[i]);
        std::printf("%s\n", name);
        XFree(name);
      }
    } else {
      std::fwrite(data, 1, count * (format / 8), stdout);
    }
    XFree(data);
    return 0;
  }
  return 1;
}

int own(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  std::string text = argv[2];
  Atom selection = XInternAtom(dpy, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom targets = XInternAtom(dpy, "TARGETS", False);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, selection, w, CurrentTime);
  XSync(dpy, False);
  if (XGetSelectionOwner(dpy, selection) != w) return 1;
  std::printf("owning\n");
  std::fflush(stdout);
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type != SelectionRequest) continue;
      XSelectionRequestEvent& req = event.xselectionrequest;
      XSelectionEvent answer{};
      answer.type = SelectionNotify;
      answer.requestor = req.requestor;
      answer.selection = req.selection;
      answer.target = req.target;
      answer.time = req.time;
      answer.property = req.property;
      if (req.target == targets) {
        Atom offered[] = {targets, utf8};
        XChangeProperty(dpy, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 2);
      } else if (req.target == utf8) {
        XChangeProperty(dpy, req.requestor, req.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      } else {
        answer.property = None;
      }
      XSendEvent(dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
      XFlush(dpy);
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    poll(fds, 2, 100);
    if (fds[0].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::printf("usage: xkeys tap KEYSYM GAP_MS [COUNT] | chord KEYSYM... | click X Y | hold MODS KEY | "
                "clipboard [TARGET] | own TEXT\n");
    return argc < 2 ? 2 : 0;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xkeys: cannot open the display\n");
    return 2;
  }
  std::string verb = argv[1];
  int status = 2;
  if (verb == "tap") status = tap(dpy, argc, argv);
  else if (verb == "chord") status = chord(dpy, argc, argv);
  else if (verb == "click") status = click(dpy, argc, argv);
  else if (verb == "hold") status = hold(dpy, argc, argv);
  else if (verb == "clipboard") status = clipboard(dpy, argc, argv);
  else if (verb == "own") status = own(dpy, argc, argv);
  XCloseDisplay(dpy);
  return status;
}
