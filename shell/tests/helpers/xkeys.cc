// A small X client for the desktop tests: presses keys and clicks through
// XTest (as a person would, one event each, no stray modifiers), holds a
// key combination the way another program would, reads and owns the
// clipboard as another program would (and keeps it as a clipboard manager
// does, or copies every new text as a clipboard-history tool does), stands
// in for the application the person is in and for one that lays a window
// over others, reads what a window shows on the screen, sees and moves the
// windows as a window manager's taskbar or pager would (on bare X as under a
// window manager, whose frames it looks through), and changes the screen's
// size as the display settings do.
//
//   xkeys tap KEYSYM GAP_MS [COUNT]   COUNT presses (2), GAP_MS apart, press to press, as
//                                     the X server times them; prints the monotonic time of
//                                     the last press (ns)
//   xkeys chord KEYSYM...             presses them in order, releases in reverse
//   xkeys type LETTERS                types lower-case letters and digits, one key each
//   xkeys click X Y                   moves the pointer there and clicks button 1
//   xkeys point X Y                   moves the pointer there
//   xkeys hold MODS KEY               grabs MODS+KEY (e.g. super+shift k) on the root
//                                     window, prints "holding", keeps it until stdin ends
//   xkeys clipboard [TARGET]          prints the CLIPBOARD as TARGET (default: the
//                                     list of targets, one per line); exit 1 if none
//   xkeys own TEXT                    takes the CLIPBOARD with TEXT as UTF8_STRING, prints
//                                     "owning", serves it until stdin ends
//   xkeys offer TARGET BYTES...       takes the CLIPBOARD offering each TARGET with the BYTES
//                                     after it, as another program copies; prints "owning",
//                                     serves it until stdin ends
//   xkeys manager                     a clipboard manager: owns CLIPBOARD_MANAGER, prints
//                                     "managing"; when a program hands it the CLIPBOARD
//                                     (SAVE_TARGETS) it fetches every form, prints "kept N",
//                                     and once that program's ownership ends it owns the
//                                     CLIPBOARD with those forms; runs until stdin ends
//   xkeys history [DELAY_MS]          a clipboard-history tool: prints "watching"; whenever
//                                     the CLIPBOARD gets a new owner (XFixes tells it), fetches
//                                     its text as UTF8_STRING, DELAY_MS (0) later as one that
//                                     looks every so often does, and prints "copied TEXT" (line
//                                     breaks as \n; "copied nothing" when none came); runs until
//                                     stdin ends
//   xkeys windows                     every application window, shown or not, one per line:
//                                     "ID INSTANCE CLASS ROLE STATE WxH+X+Y" (ID as 0x..., ROLE
//                                     "-" when none, STATE as xwininfo's Map State, X and Y on
//                                     the screen)
//   xkeys focus                       the application window holding the keyboard focus (ID),
//                                     or "none"
//   xkeys activate ID                 asks the window manager to activate the window, as a
//                                     taskbar does (_NET_ACTIVE_WINDOW)
//   xkeys desktop N                   asks the window manager to show workspace N
//   xkeys window TITLE [PASTE_MS]     maps a window of another application (400 x 300 at
//                                     100,100), gives it the focus (through the window manager
//                                     when one runs), prints its ID once it holds the focus
//                                     (within 30 s), keeps it until stdin ends; then prints
//                                     "key KEYSYM" for each key press it receives, and a line
//                                     "focus" on stdin gives it the focus again. With
//                                     PASTE_MS, Ctrl+V is a paste that a busy program makes:
//                                     PASTE_MS later it fetches the CLIPBOARD as UTF8_STRING
//                                     and prints "pasted TEXT" (line breaks as \n; "pasted
//                                     nothing" when none came)
//   xkeys cover X Y W H               maps a window of another application, one flat colour,
//                                     at X,Y sized W x H (the window manager may frame it), on
//                                     top and not taking the focus; prints its ID once it is
//                                     viewable; a line "raise" on stdin raises it over the
//                                     others again (printing "raised" once done); keeps it
//                                     until stdin ends
//   xkeys screen W H                  makes the screen (its one output) W x H through RandR,
//                                     as the display settings do; prints "WxH" once the
//                                     server says it is; exit 1 when refused
//   xkeys shade ID                    what the window with that id (or "root") shows on the
//                                     screen: "COLOURS BLACK", the number of distinct
//                                     colours (up to 1000) and the per cent of black pixels
//   xkeys shown ID                    exit 0 when the window is viewable and shows more than
//                                     a pixel (its bounding shape, when it has one), else 1
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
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
#include <string_view>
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
  constexpr long kHeld = 30;
  long long last = 0;
  // The X server itself waits the given time before each event (XTest's
  // delay), so the gap between the presses, as the server stamps them, is
  // never shorter than asked: timed here, a press that reached a busy server
  // late would come closer to the next one.
  for (int i = 0; i < count; ++i) {
    XTestFakeKeyEvent(dpy, code, True, i == 0 ? CurrentTime : std::max(gap - kHeld, 0L));
    XSync(dpy, False);
    last = monotonic_ns();
    XTestFakeKeyEvent(dpy, code, False, kHeld);
  }
  XSync(dpy, False);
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

int point(Display* dpy, int argc, char** argv) {
  if (argc < 4) return 2;
  XTestFakeMotionEvent(dpy, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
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

// The notice that answers `req`, naming `property` (None: refused).
XSelectionEvent answer_to(const XSelectionRequestEvent& req, Atom property) {
  XSelectionEvent answer{};
  answer.type = SelectionNotify;
  answer.requestor = req.requestor;
  answer.selection = req.selection;
  answer.target = req.target;
  answer.time = req.time;
  answer.property = property;
  return answer;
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
      XSelectionEvent answer = answer_to(req, req.property);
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
      XSelectionEvent answer = answer_to(req, None);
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

// The text as one line: line breaks as \n.
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  return line;
}

int history(Display* dpy, int argc, char** argv) {
  long delay = argc > 2 ? std::atol(argv[2]) : 0;
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base)) return 1;
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XFixesSelectSelectionInput(dpy, w, clipboard, XFixesSetSelectionOwnerNotifyMask);
  XSync(dpy, False);
  std::printf("watching\n");
  std::fflush(stdout);
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type != event_base + XFixesSelectionNotify) continue;
      auto& notice = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
      if (notice.owner == None) continue;
      pause_ms(delay);
      std::optional<std::string> text = convert(dpy, w, clipboard, utf8, CurrentTime);
      std::printf("copied %s\n", text ? one_line(*text).c_str() : "nothing");
      std::fflush(stdout);
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    poll(fds, 2, 100);
    if (fds[0].revents) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
  }
}

bool has_property(Display* dpy, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
      Success)
    return false;
  if (data) XFree(data);
  return type != None;
}

// Windows that go away while they are looked at are no error here.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

std::vector<Window> children_of(Display* dpy, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

Window parent_of(Display* dpy, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

// The application's window at or under a child of the root: the window
// itself on bare X (or while a window manager has not taken it), the one
// inside the window manager's frame otherwise.
Window client_in(Display* dpy, Window w, Atom wm_class, int depth = 0) {
  if (has_property(dpy, w, wm_class)) return w;
  if (depth >= 3) return 0;
  for (Window child : children_of(dpy, w))
    if (Window found = client_in(dpy, child, wm_class, depth + 1)) return found;
  return 0;
}

std::vector<Window> client_windows(Display* dpy) {
  Atom wm_class = XInternAtom(dpy, "WM_CLASS", False);
  std::vector<Window> out;
  for (Window top : children_of(dpy, DefaultRootWindow(dpy)))
    if (Window client = client_in(dpy, top, wm_class)) out.push_back(client);
  return out;
}

std::string text_property(Display* dpy, Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

int windows(Display* dpy) {
  XSetErrorHandler(ignore_errors);
  for (Window w : client_windows(dpy)) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) continue;
    XClassHint hint{};
    std::string instance = "-", klass = "-";
    if (XGetClassHint(dpy, w, &hint)) {
      if (hint.res_name && *hint.res_name) instance = hint.res_name;
      if (hint.res_class && *hint.res_class) klass = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    std::string role = text_property(dpy, w, "WM_WINDOW_ROLE");
    if (role.empty()) role = "-";
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    const char* state = a.map_state == IsViewable ? "IsViewable" : a.map_state == IsUnviewable ? "IsUnviewable"
                                                                                                : "IsUnMapped";
    std::printf("0x%lx %s %s %s %s %dx%d+%d+%d\n", w, instance.c_str(), klass.c_str(), role.c_str(), state, a.width,
                a.height, x, y);
  }
  return 0;
}

int focus(Display* dpy) {
  XSetErrorHandler(ignore_errors);
  Window w = 0;
  int revert = 0;
  XGetInputFocus(dpy, &w, &revert);
  Atom wm_class = XInternAtom(dpy, "WM_CLASS", False);
  Window root = DefaultRootWindow(dpy);
  // The focus may sit on a window inside the application's (a web view's).
  while (w != None && w != PointerRoot && w != root && !has_property(dpy, w, wm_class)) w = parent_of(dpy, w);
  if (w == None || w == PointerRoot || w == root) {
    std::printf("none\n");
  } else {
    std::printf("0x%lx\n", w);
  }
  return 0;
}

// A request to the window manager, as EWMH has pagers and taskbars send them.
void ask_window_manager(Display* dpy, Window w, const char* message, long l0, long l1 = 0, long l2 = 0) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, message, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(dpy, False);
}

bool window_manager_runs(Display* dpy) {
  return has_property(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False));
}

int activate(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  // Source 2: a pager or taskbar, which a window manager obeys.
  ask_window_manager(dpy, std::strtoul(argv[2], nullptr, 0), "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  return 0;
}

int desktop(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  ask_window_manager(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP", std::atol(argv[2]), CurrentTime);
  return 0;
}

// The application in front takes the focus, as when a person clicks it: the
// window manager gives it; on bare X the application takes it.
void take_focus(Display* dpy, Window w, bool managed) {
  if (managed) {
    ask_window_manager(dpy, w, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
  } else {
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
  }
}

// What the CLIPBOARD holds as UTF8_STRING, fetched for the window `w` (as
// a program fetches it when it pastes); none when nothing came within 5 s.
std::optional<std::string> fetch_text(Display* dpy, Window w) {
  return convert(dpy, w, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "UTF8_STRING", False),
                 CurrentTime);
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

// Reads what standard input has (it is ready) and hands each whole line to
// `each`, keeping a partial one in `input`; false at its end.
template <typename Each>
bool read_lines(std::string& input, Each each) {
  char buf[64];
  ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) return false;
  input.append(buf, static_cast<size_t>(n));
  for (size_t nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
    each(std::string_view(input).substr(0, nl));
    input.erase(0, nl + 1);
  }
  return true;
}

struct Placement {
  int x, y, width, height;
};

// A window of ours where the test put it (the window manager is asked to
// keep that place), taking the focus or not.
Window placed_window(Display* dpy, Placement at, unsigned long background, const char* name,
                     bool takes_input) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), at.x, at.y, at.width, at.height, 0,
                                 0, background);
  XStoreName(dpy, w, name);
  XClassHint hint{const_cast<char*>("xkeys"), const_cast<char*>("Xkeys")};
  XSetClassHint(dpy, w, &hint);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = takes_input ? True : False;
  hints.initial_state = NormalState;
  XSetWMHints(dpy, w, &hints);
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = at.x;
  size.y = at.y;
  size.width = at.width;
  size.height = at.height;
  XSetWMNormalHints(dpy, w, &size);
  return w;
}

int window(Display* dpy, int argc, char** argv) {
  if (argc < 3) return 2;
  long paste_ms = argc > 3 ? std::atol(argv[3]) : -1;
  Window w = placed_window(dpy, {100, 100, 400, 300}, WhitePixel(dpy, 0), argv[2], true);
  XSelectInput(dpy, w, StructureNotifyMask | FocusChangeMask | KeyPressMask);
  XMapWindow(dpy, w);
  XFlush(dpy);
  bool managed = window_manager_runs(dpy);
  bool mapped = false, focused = false, printed = false;
  std::string input;
  long long deadline = monotonic_ns() + 30000000000LL;
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == MapNotify && !mapped) {
        mapped = true;
        take_focus(dpy, w, managed);
      } else if (event.type == KeyPress) {
        KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
        const char* name = XKeysymToString(sym);
        std::printf("key %s\n", name ? name : "?");
        std::fflush(stdout);
        if (paste_ms >= 0 && sym == XK_v && (event.xkey.state & ControlMask)) {
          // Busy with something else first, as a slow program is.
          pause_ms(paste_ms);
          std::optional<std::string> text = fetch_text(dpy, w);
          std::printf("pasted %s\n", text ? one_line(*text).c_str() : "nothing");
          std::fflush(stdout);
        }
      } else if (event.type == FocusIn && event.xfocus.detail != NotifyPointer) {
        focused = true;
      } else if (event.type == FocusOut && event.xfocus.detail != NotifyPointer) {
        focused = false;
      }
    }
    if (!printed && (focused || monotonic_ns() > deadline)) {
      if (!mapped) return 1;
      std::printf("0x%lx\n", w);
      std::fflush(stdout);
      printed = true;
    }
    // Its input is heeded once the window is there.
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
    poll(fds, printed ? 2 : 1, 100);
    if (printed && fds[1].revents) {
      if (!read_lines(input, [&](std::string_view line) {
            if (line == "focus") take_focus(dpy, w, managed);
          }))
        return 0;
    }
  }
}

int cover(Display* dpy, int argc, char** argv) {
  if (argc < 6) return 2;
  int x = std::atoi(argv[2]), y = std::atoi(argv[3]), width = std::atoi(argv[4]), height = std::atoi(argv[5]);
  Window w = placed_window(dpy, {x, y, width, height}, 0x3366cc, "a window over the others", false);
  XSelectInput(dpy, w, StructureNotifyMask | VisibilityChangeMask);
  XMapRaised(dpy, w);
  XFlush(dpy);
  bool printed = false;
  std::string input;
  long long deadline = monotonic_ns() + 30000000000LL;
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
    }
    if (!printed) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) {
        std::printf("0x%lx\n", w);
        std::fflush(stdout);
        printed = true;
      } else if (monotonic_ns() > deadline) {
        return 1;
      }
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
    poll(fds, printed ? 2 : 1, 50);
    if (printed && fds[1].revents) {
      if (!read_lines(input, [&](std::string_view line) {
            if (line != "raise") return;
            // Through the window manager when one frames it, as programs
            // raising themselves do (the request is redirected to it).
            XRaiseWindow(dpy, w);
            XSync(dpy, False);
            std::printf("raised\n");
            std::fflush(stdout);
          }))
        return 0;
    }
  }
}

int screen(Display* dpy, int argc, char** argv) {
  if (argc < 4) return 2;
  unsigned width = static_cast<unsigned>(std::atoi(argv[2])), height = static_cast<unsigned>(std::atoi(argv[3]));
  Window root = DefaultRootWindow(dpy);
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) return 1;
  XRRSelectInput(dpy, root, RRScreenChangeNotifyMask);
  XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
  if (!resources || resources->noutput < 1) return 1;
  RROutput output = resources->outputs[0];
  XRROutputInfo* info = XRRGetOutputInfo(dpy, resources, output);
  if (!info || info->crtc == None) return 1;
  RRCrtc crtc = info->crtc;
  // The mode of that size, made when the output has none.
  RRMode mode = None;
  for (int i = 0; i < resources->nmode; ++i)
    if (resources->modes[i].width == width && resources->modes[i].height == height) mode = resources->modes[i].id;
  if (mode == None) {
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo made{};
    made.width = width;
    made.height = height;
    made.hTotal = width;
    made.vTotal = height;
    made.dotClock = 60UL * width * height;
    made.name = name.data();
    made.nameLength = static_cast<unsigned>(name.size());
    mode = XRRCreateMode(dpy, root, &made);
  }
  bool listed = false;
  for (int i = 0; i < info->nmode; ++i) listed = listed || info->modes[i] == mode;
  if (!listed) XRRAddOutputMode(dpy, output, mode);
  // The output off, the screen resized, the output on at the new size: the
  // screen never is smaller than what the output shows.
  XGrabServer(dpy);
  Status off = XRRSetCrtcConfig(dpy, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
  int mm_width = static_cast<int>(width * 254 / 960), mm_height = static_cast<int>(height * 254 / 960);
  XRRSetScreenSize(dpy, root, static_cast<int>(width), static_cast<int>(height), mm_width, mm_height);
  Status on = XRRSetCrtcConfig(dpy, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
  XUngrabServer(dpy);
  XSync(dpy, False);
  XRRFreeOutputInfo(info);
  XRRFreeScreenResources(resources);
  if (off != RRSetConfigSuccess || on != RRSetConfigSuccess) return 1;
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, root, &a);
  if (static_cast<unsigned>(a.width) != width || static_cast<unsigned>(a.height) != height) return 1;
  std::printf("%dx%d\n", a.width, a.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::printf("usage: xkeys tap KEYSYM GAP_MS [COUNT] | chord KEYSYM... | type LETTERS | click X Y | "
                "point X Y | hold MODS KEY | clipboard [TARGET] | own TEXT | offer TARGET BYTES... | manager | "
                "history [DELAY_MS] | windows | focus | activate ID | desktop N | window TITLE [PASTE_MS] | "
                "cover X Y W H | screen W H | shade ID | shown ID\n");
    return argc < 2 ? 2 : 0;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xkeys: cannot open the display\n");
    return 2;
  }
  std::string verb = argv[1];
  // A key held longer than the server's repeat delay comes again as another
  // press, as it would for a person holding it down: on a loaded machine
  // this process can be kept from the processor between a press and its
  // release for that long, and one Down would then move a menu twice. A
  // person taps; the display is the test's own, so repeat stays off.
  if (verb == "tap" || verb == "chord" || verb == "type") {
    XAutoRepeatOff(dpy);
    XSync(dpy, False);
  }
  int status = 2;
  if (verb == "tap") status = tap(dpy, argc, argv);
  else if (verb == "chord") status = chord(dpy, argc, argv);
  else if (verb == "click") status = click(dpy, argc, argv);
  else if (verb == "point") status = point(dpy, argc, argv);
  else if (verb == "hold") status = hold(dpy, argc, argv);
  else if (verb == "clipboard") status = clipboard(dpy, argc, argv);
  else if (verb == "own") status = own(dpy, argc, argv);
  else if (verb == "windows") status = windows(dpy);
  else if (verb == "focus") status = focus(dpy);
  else if (verb == "activate") status = activate(dpy, argc, argv);
  else if (verb == "desktop") status = desktop(dpy, argc, argv);
  else if (verb == "window") status = window(dpy, argc, argv);
  else if (verb == "type") status = type(dpy, argc, argv);
  else if (verb == "offer") status = offer(dpy, argc, argv);
  else if (verb == "manager") status = manager(dpy);
  else if (verb == "history") status = history(dpy, argc, argv);
  else if (verb == "cover") status = cover(dpy, argc, argv);
  else if (verb == "screen") status = screen(dpy, argc, argv);
  else if (verb == "shade") status = shade(dpy, argc, argv);
  else if (verb == "shown") status = shown(dpy, argc, argv);
  XCloseDisplay(dpy);
  return status;
}
