// A small X client for the desktop tests: presses keys and clicks through
// XTest (as a person would, one event each, no stray modifiers), holds a
// key combination the way another program would, reads the clipboard as
// another program would, and stands in for the application the person is in
// (a window that holds the keyboard focus), whatever the window manager.
//
//   xkeys tap KEYSYM GAP_MS [COUNT]   COUNT presses (2), GAP_MS apart, press to press;
//                                     prints the monotonic time of the last press (ns)
//   xkeys chord KEYSYM...             presses them in order, releases in reverse
//   xkeys type LETTERS                types lower-case letters and digits, one key each
//   xkeys click X Y                   moves the pointer there and clicks button 1
//   xkeys hold MODS KEY               grabs MODS+KEY (e.g. super+shift k) on the root
//                                     window, prints "holding", keeps it until stdin ends
//   xkeys clipboard [TARGET]          prints the CLIPBOARD as TARGET (default: the
//                                     list of targets, one per line); exit 1 if none
//   xkeys own TEXT                    takes the CLIPBOARD with TEXT as UTF8_STRING, prints
//                                     "owning", serves it until stdin ends
//   xkeys offer TARGET BYTES...       takes the CLIPBOARD offering each TARGET with the BYTES
//                                     after it, as another program copies; prints "owning",
//                                     serves it until stdin ends
//   xkeys focus [PASTE_MS]            maps a window of its own and takes the keyboard focus,
//                                     prints "focused 0xID"; each line "focus" on stdin
//                                     takes it again (and prints "focused"); prints
//                                     "key KEYSYM" for each key press it receives; with
//                                     PASTE_MS, Ctrl+V is a paste that a busy program
//                                     makes: PASTE_MS later it fetches the CLIPBOARD as
//                                     UTF8_STRING and prints "pasted TEXT" (line breaks as
//                                     \n; "pasted nothing" when none came); runs until
//                                     stdin ends
//   xkeys focused                     prints the window with the keyboard focus and its
//                                     ancestors up to the root ("0xID 0xID ..."), or "none"
//   xkeys manager                     a clipboard manager: owns CLIPBOARD_MANAGER, prints
//                                     "managing"; when a program hands it the CLIPBOARD
//                                     (SAVE_TARGETS) it fetches every form, prints "kept N",
//                                     and once that program's ownership ends it owns the
//                                     CLIPBOARD with those forms; runs until stdin ends
//   xkeys shade ID                    what the window with that id (or "root") shows on the
//                                     screen: "COLOURS BLACK", the number of distinct
//                                     colours (up to 1000) and the per cent of black pixels
//   xkeys shown ID                    exit 0 when the window is viewable and shows more than
//                                     a pixel (its bounding shape, when it has one), else 1
//   xkeys find-role ROLE              prints "0xID" of the top-level window of class "Vorn"
//                                     with that WM_WINDOW_ROLE (exit 1 if none), below a
//                                     window manager's frames too
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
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

int type(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  for (const char* c = argv[2]; *c; ++c) {
    char name[2] = {*c, 0};
    KeyCode code = code_of(dpy, name);
    key(dpy, code, true);
    pause_ms(15);
    key(dpy, code, false);
    pause_ms(15);
  }
  return 0;
}

// Takes the keyboard focus for its window as the application in front does,
// stamped with the server's present time.
void take_focus(Display* dpy, Window w) {
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XSync(dpy, False);
}

// What the CLIPBOARD holds as UTF8_STRING, fetched for the window `w` (as
// a program fetches it when it pastes); none when nothing came within 5 s.
std::optional<std::string> fetch_text(Display* dpy, Window w) {
  Atom selection = XInternAtom(dpy, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom property = XInternAtom(dpy, "XKEYS_PASTE", False);
  XConvertSelection(dpy, selection, utf8, property, w, CurrentTime);
  XFlush(dpy);
  long long deadline = monotonic_ns() + 5000000000LL;
  XEvent event;
  while (monotonic_ns() < deadline) {
    if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &event)) {
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    if (event.xselection.property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
    if (!data) return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), count * (format / 8));
    XFree(data);
    return text;
  }
  return std::nullopt;
}

int focus(Display* dpy, int argc, char** argv) {
  long paste_ms = argc > 2 ? std::atol(argv[2]) : -1;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 700, 460, 320, 200, 0, 0, 0xffffff);
  XStoreName(dpy, w, "xkeys focus");
  XSelectInput(dpy, w, StructureNotifyMask | KeyPressMask | FocusChangeMask);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  // Mapped first (a window manager maps it in its own time): only a viewable
  // window can take the focus.
  long long deadline = monotonic_ns() + 10000000000LL;
  bool mapped = false;
  while (!mapped && monotonic_ns() < deadline) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable) mapped = true;
    else pause_ms(10);
  }
  if (!mapped) return 1;
  take_focus(dpy, w);
  std::printf("focused 0x%lx\n", w);
  std::fflush(stdout);
  std::string pending;
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type != KeyPress) continue;
      KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
      const char* name = XKeysymToString(sym);
      std::printf("key %s\n", name ? name : "?");
      std::fflush(stdout);
      if (paste_ms >= 0 && sym == XK_v && (event.xkey.state & ControlMask)) {
        // Busy with something else first, as a slow program is.
        pause_ms(paste_ms);
        std::optional<std::string> text = fetch_text(dpy, w);
        std::string line;
        for (char c : text.value_or("")) line += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::printf("pasted %s\n", text ? line.c_str() : "nothing");
        std::fflush(stdout);
      }
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    poll(fds, 2, 100);
    if (fds[0].revents) {
      char buf[64];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        if (pending.substr(0, nl) == "focus") {
          take_focus(dpy, w);
          std::printf("focused\n");
          std::fflush(stdout);
        }
        pending.erase(0, nl + 1);
      }
    }
  }
}

int focused(Display* dpy) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(dpy, &w, &revert);
  if (w == None || w == PointerRoot) {
    std::printf("none\n");
    return 0;
  }
  std::string chain;
  while (w != 0) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    if (!chain.empty()) chain += ' ';
    chain += id;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (w == root) break;
    w = parent;
  }
  std::printf("%s\n", chain.c_str());
  return 0;
}

std::string text_property(Display* dpy, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success || !data) {
    return {};
  }
  std::string out(reinterpret_cast<char*>(data), count * (format / 8));
  XFree(data);
  return out;
}

// The window of class "Vorn" with that role, searched depth first (a window
// manager puts each client window inside a frame of its own).
Window find_role(Display* dpy, Window w, const std::string& role, Atom role_atom) {
  XClassHint hint{};
  if (XGetClassHint(dpy, w, &hint)) {
    bool ours = hint.res_class && std::string(hint.res_class) == "Vorn";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    std::string found = text_property(dpy, w, role_atom);
    if (ours && found.c_str() == role) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
  Window hit = 0;
  for (unsigned i = 0; i < count && !hit; ++i) hit = find_role(dpy, children[i], role, role_atom);
  if (children) XFree(children);
  return hit;
}

int find_role(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  Window hit = find_role(dpy, DefaultRootWindow(dpy), argv[2], XInternAtom(dpy, "WM_WINDOW_ROLE", False));
  if (!hit) return 1;
  std::printf("0x%lx\n", hit);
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

// Serves the CLIPBOARD with these forms (target, bytes) until stdin ends.
int serve_clipboard(Display* dpy, const std::vector<std::pair<Atom, std::string>>& forms) {
  Atom selection = XInternAtom(dpy, "CLIPBOARD", False);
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
      const std::string* bytes = nullptr;
      for (const auto& [target, data] : forms)
        if (req.target == target) bytes = &data;
      if (req.target == targets) {
        std::vector<Atom> offered = {targets};
        for (const auto& form : forms) offered.push_back(form.first);
        XChangeProperty(dpy, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered.data()), static_cast<int>(offered.size()));
      } else if (bytes) {
        XChangeProperty(dpy, req.requestor, req.property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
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

// Converts `selection` to `target` for the window `w`; the bytes, or none.
std::optional<std::string> convert(Display* dpy, Window w, Atom selection, Atom target, Time time) {
  Atom property = XInternAtom(dpy, "XKEYS_FORM", False);
  XConvertSelection(dpy, selection, target, property, w, time);
  XFlush(dpy);
  long long deadline = monotonic_ns() + 5000000000LL;
  XEvent event;
  while (monotonic_ns() < deadline) {
    if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &event)) {
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    if (event.xselection.property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
    if (!data) return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    size_t size = format == 32 ? count * sizeof(long) : count * (format / 8);
    std::string bytes(reinterpret_cast<char*>(data), size);
    XFree(data);
    return bytes;
  }
  return std::nullopt;
}

int manager(Display* dpy) {
  Atom manager_selection = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom save_targets = XInternAtom(dpy, "SAVE_TARGETS", False);
  Atom targets = XInternAtom(dpy, "TARGETS", False);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(dpy, w, PropertyChangeMask);
  XSetSelectionOwner(dpy, manager_selection, w, CurrentTime);
  XSync(dpy, False);
  if (XGetSelectionOwner(dpy, manager_selection) != w) return 1;
  std::printf("managing\n");
  std::fflush(stdout);
  std::vector<std::pair<Atom, std::string>> kept;
  bool waiting_for_owner_to_go = false;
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
      answer.property = None;
      if (req.selection == manager_selection && req.target == save_targets) {
        // The forms to keep: the list the program left on its window, else all.
        std::vector<Atom> wanted;
        if (req.property != None) {
          Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          XGetWindowProperty(dpy, req.requestor, req.property, 0, 4096, False, XA_ATOM, &type, &format, &count,
                             &after, &data);
          if (data) {
            wanted.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
            XFree(data);
          }
        }
        if (wanted.empty()) {
          if (std::optional<std::string> list = convert(dpy, w, clipboard, targets, req.time)) {
            const Atom* atoms = reinterpret_cast<const Atom*>(list->data());  // longs, as Xlib gives them
            wanted.assign(atoms, atoms + list->size() / sizeof(Atom));
          }
        }
        kept.clear();
        for (Atom target : wanted) {
          if (target == targets || target == save_targets) continue;
          if (std::optional<std::string> bytes = convert(dpy, w, clipboard, target, req.time))
            kept.emplace_back(target, *bytes);
        }
        std::printf("kept %zu\n", kept.size());
        std::fflush(stdout);
        answer.property = req.property == None ? req.target : req.property;
        waiting_for_owner_to_go = true;
      } else if (req.selection == clipboard && !waiting_for_owner_to_go) {
        for (const auto& [target, bytes] : kept) {
          if (req.target != target) continue;
          XChangeProperty(dpy, req.requestor, req.property, target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
          answer.property = req.property;
        }
        if (req.target == targets) {
          std::vector<Atom> offered = {targets};
          for (const auto& form : kept) offered.push_back(form.first);
          XChangeProperty(dpy, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(offered.data()), static_cast<int>(offered.size()));
          answer.property = req.property;
        }
      }
      XSendEvent(dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
      XFlush(dpy);
    }
    // The program that handed the clipboard over has let it go: ours now.
    if (waiting_for_owner_to_go && XGetSelectionOwner(dpy, clipboard) == None) {
      XSetSelectionOwner(dpy, clipboard, w, CurrentTime);
      XSync(dpy, False);
      waiting_for_owner_to_go = false;
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    poll(fds, 2, 50);
    if (fds[0].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
  }
}

int shade(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  Window w = std::string(argv[2]) == "root" ? DefaultRootWindow(dpy) : std::strtoul(argv[2], nullptr, 0);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(dpy, w, &attributes) || attributes.map_state != IsViewable) return 1;
  // Read from the screen (the root window's pixels where the window is):
  // what a person sees there, whatever the window's own depth.
  Window root = DefaultRootWindow(dpy), child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child);
  XWindowAttributes screen{};
  XGetWindowAttributes(dpy, root, &screen);
  int right = std::min(x + attributes.width, screen.width), bottom = std::min(y + attributes.height, screen.height);
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (right <= x || bottom <= y) return 1;
  XImage* image = XGetImage(dpy, root, x, y, right - x, bottom - y, AllPlanes, ZPixmap);
  if (!image) return 1;
  std::unordered_set<unsigned long> colours;
  long long black = 0, all = 0;
  for (int j = 0; j < image->height; ++j) {
    for (int i = 0; i < image->width; ++i) {
      unsigned long pixel = XGetPixel(image, i, j) & 0xffffff;
      ++all;
      if (pixel == 0) ++black;
      if (colours.size() < 1000) colours.insert(pixel);
    }
  }
  XDestroyImage(image);
  std::printf("%zu %lld\n", colours.size(), all ? black * 100 / all : 100);
  return 0;
}

int shown(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  Window w = std::strtoul(argv[2], nullptr, 0);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(dpy, w, &attributes) || attributes.map_state != IsViewable) return 1;
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(dpy, &event_base, &error_base)) return 0;
  Bool bounding = False, clip = False;
  int x = 0, y = 0, xc = 0, yc = 0;
  unsigned width = 0, height = 0, wc = 0, hc = 0;
  XShapeQueryExtents(dpy, w, &bounding, &x, &y, &width, &height, &clip, &xc, &yc, &wc, &hc);
  return !bounding || width * height > 1 ? 0 : 1;
}

int own(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  return serve_clipboard(dpy, {{XInternAtom(dpy, "UTF8_STRING", False), argv[2]}});
}

int offer(Display* dpy, int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) return 2;
  std::vector<std::pair<Atom, std::string>> forms;
  for (int i = 2; i + 1 < argc; i += 2) forms.emplace_back(XInternAtom(dpy, argv[i], False), argv[i + 1]);
  return serve_clipboard(dpy, forms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::printf("usage: xkeys tap KEYSYM GAP_MS [COUNT] | chord KEYSYM... | type LETTERS | click X Y | "
                "hold MODS KEY | clipboard [TARGET] | own TEXT | offer TARGET BYTES... | focus [PASTE_MS] | focused | "
                "find-role ROLE | manager | shade ID | shown ID\n");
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
  else if (verb == "type") status = type(dpy, argc, argv);
  else if (verb == "offer") status = offer(dpy, argc, argv);
  else if (verb == "focus") status = focus(dpy, argc, argv);
  else if (verb == "focused") status = focused(dpy);
  else if (verb == "find-role") status = find_role(dpy, argc, argv);
  else if (verb == "manager") status = manager(dpy);
  else if (verb == "shade") status = shade(dpy, argc, argv);
  else if (verb == "shown") status = shown(dpy, argc, argv);
  XCloseDisplay(dpy);
  return status;
}
