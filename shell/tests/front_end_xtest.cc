// The application's own pages (the front end carried in the program) in its
// own engine, WebKitGTK, on a real display: what depends on the engine, how
// the keyboard moves through a page and what it shows as chosen, is checked
// here with keys pressed through XTest, as a person presses them. Commands
// are answered from the front end's recorded answers.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json/json_util.h"
#include "platform/launch/fake_url_opener.h"
#include "shell/app/app_config.h"
#include "shell/app/app_state.h"
#include "shell/app/command_dispatch.h"
#include "shell/assets/asset_table.h"
#include "shell/events/event_catalogue.h"
#include "shell/pill/pill_panel.h"
#include "shell/tests/desktop_child.h"
#include "shell/tests/view_script.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/view_events.h"
#include "shell/windows/app_windows.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// Answers every command with the front end's recorded answer of that name
// (null when there is none, as the page tests' stand-in does), and keeps each
// call.
class RecordedCommands : public CommandDispatch {
 public:
  RecordedCommands() {
    fs::path dir = fs::path(VORN_SHELL_TESTS_DIR) / ".." / "web" / "tests" / "fixtures" / "answers";
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().stem().string();
      if (entry.path().extension() != ".json" || name.find('.') != std::string::npos) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      answers_[name] = text.str();
    }
  }

  bool call(std::string_view name, std::string args, CommandReply reply) override {
    std::string answer = "null";
    {
      std::lock_guard<std::mutex> lock(mu_);
      calls_.emplace_back(std::string(name), args);
      auto found = answers_.find(std::string(name));
      if (found != answers_.end()) answer = found->second;
    }
    reply({true, answer});
    return true;
  }

  // Answers the command with `answer` (JSON text) from now on.
  void answer(const std::string& name, std::string answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[name] = std::move(answer);
  }

  // Forgets the calls made so far.
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }

  // The arguments of every call of the command so far, in order.
  std::vector<json> args_of(std::string_view name) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<json> found;
    for (const auto& [called, args] : calls_) {
      if (called != name) continue;
      std::optional<json> parsed = parse_json(args);
      found.push_back(parsed ? *parsed : json());
    }
    return found;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> answers_;
  std::vector<std::pair<std::string, std::string>> calls_;
};

// A piece of the screen, 0xRRGGBB per pixel, row by row, and how many of its
// pixels stand for one CSS pixel of the page.
struct Shot {
  int width = 0;
  int height = 0;
  double factor = 1;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

  // The colour most of it has: the ground text is drawn on.
  uint32_t ground() const {
    std::map<uint32_t, int> seen;
    for (uint32_t p : pixels) ++seen[p];
    uint32_t most = 0;
    int n = -1;
    for (const auto& [colour, count] : seen)
      if (count > n) most = colour, n = count;
    return most;
  }

  // Whether a pixel is drawn on the ground (a glyph's stroke, a rule), not ground.
  static bool ink(uint32_t p, uint32_t ground) {
    int most = 0;
    for (int shift : {0, 8, 16})
      most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((ground >> shift) & 0xff)));
    return most > 96;
  }

  // How many of its rows hold ink.
  int inked_rows() const {
    uint32_t g = ground();
    int rows = 0;
    for (int y = 0; y < height; ++y) {
      bool any = false;
      for (int x = 0; x < width && !any; ++x) any = ink(at(x, y), g);
      rows += any;
    }
    return rows;
  }

  // From the first column holding ink to the last: how wide what is drawn is.
  int inked_width() const {
    uint32_t g = ground();
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y)
        if (ink(at(x, y), g)) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return first < 0 ? 0 : last - first + 1;
  }

  // The share of its pixels that are black: what a window shows where its
  // transparent page has drawn nothing, without a compositor.
  double black_share() const {
    if (pixels.empty()) return 1;
    size_t black = 0;
    for (uint32_t p : pixels) black += (p & 0xf0f0f0) == 0;
    return static_cast<double>(black) / static_cast<double>(pixels.size());
  }
};

// A page's function naming an element as keyboard_on does.
constexpr const char* kDescribe = R"((el) => {
  if (!el || el === document.body) return 'the page';
  if (el.classList.contains('pane-item')) return 'row: ' + el.querySelector('.pane-item-title').textContent;
  return (el.getAttribute('role') || el.tagName.toLowerCase()) + ': ' + (el.getAttribute('aria-label') || el.textContent);
})";

class PagesInTheirEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gdk_set_allowed_backends("x11");
    display_ok = gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    if (!display_ok) GTEST_SKIP() << "no X11 display";
    if (builtin_assets_are_placeholders())
      GTEST_SKIP() << "the front end is not part of this build";
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &dpi_before, nullptr);
    pages = std::make_unique<AppPages>(builtin_assets(), content_security_policy({}), commands,
                                       events, browser);
  }

  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    window = nullptr;
    spin_for(50);
    pages.reset();
    if (display_ok) g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi_before, nullptr);
  }

  // Opens the route in a window of that size holding the keyboard, once the
  // page has drawn; a window opened before is closed.
  WebKitWebView* open(const char* route, int width, int height) {
    if (window) gtk_widget_destroy(window);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    WebKitWebView* view = pages->new_view(route, false);
    watch_process(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(window); }));
    // Bare X gives the focus to whoever sets it; a window manager is asked.
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    EXPECT_TRUE(run_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); }))
        << "the window never had the keyboard";
    EXPECT_TRUE(until_page(view, "document.querySelector('#root > *') !== null"))
        << "the page never drew";
    return view;
  }

  // Notes in `ended` why the view's page process ended, if it does.
  void watch_process(WebKitWebView* view) {
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
          static_cast<PagesInTheirEngine*>(self)->ended =
              reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                   : "ended by the application";
        }),
        this);
  }

  // The desktop's text scale, as GDK_DPI_SCALE sets it: the fonts' resolution,
  // which WebKitGTK turns into a zoom of every page.
  void text_scale(double scale) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<int>(scale * 96 * 1024), nullptr);
  }

  // Runs an xkeys verb to its end while the main loop keeps serving, then
  // lets the page handle what it did (a round trip to the page comes after
  // the events it was sent).
  void xkeys(std::vector<std::string> args, WebKitWebView* view) {
    args.insert(args.begin(), xkeys_path());
    std::atomic<bool> done{false};
    std::thread runner([&] {
      testing::run_program(args);
      done = true;
    });
    run_until([&] { return done.load(); }, 30000);
    runner.join();
    eval(view, "0");
  }

  // Taps the key (an X keysym: "Down", "Return", "Tab", "a") and lets the
  // page settle.
  void press(const std::string& keysym, WebKitWebView* view) {
    xkeys({"chord", keysym}, view);
    settle(view);
  }

  // Clicks the middle of the page's element with the pointer.
  void click(WebKitWebView* view, const std::string& selector) {
    json box = eval(
        view,
        "(() => { const r = document.querySelector(" + json(selector).dump() +
            ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(box.is_array() && box.size() == 2) << selector;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &x, &y);
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(view), &at);
    // The page's pixels are the screen's times its zoom.
    double zoom = webkit_web_view_get_zoom_level(view);
    x += at.x + static_cast<int>(box[0].get<double>() * zoom);
    y += at.y + static_cast<int>(box[1].get<double>() * zoom);
    xkeys({"click", std::to_string(x), std::to_string(y)}, view);
    settle(view);
  }

  // Opens Home on the tab (its id, "tab-conversations"), once Home has drawn.
  WebKitWebView* open_home(const std::string& tab, int width = 1180, int height = 800) {
    WebKitWebView* view = open("/home", width, height);
    EXPECT_TRUE(until_page(view, "document.getElementById('" + tab + "') !== null"))
        << "Home never drew";
    eval(view, "document.getElementById('" + tab + "').click()");
    EXPECT_TRUE(until_page(
        view, "document.getElementById('" + tab + "').getAttribute('aria-selected') === 'true'"));
    return view;
  }

  // Waits until the page's expression is true; false at once when the
  // page's process has ended, as it would never become true.
  bool until_page(WebKitWebView* view, const std::string& expression) {
    return run_until([&] { return !ended.empty() || eval(view, expression) == true; }) &&
           ended.empty();
  }

  // Runs a test's steps. When the page's process ends under them (the
  // engine crashed or was killed from outside: seen once on a loaded
  // machine, past keys that had all worked), what the steps found after is
  // set aside, said, and they run once more from a new window; a second
  // ending fails the test, as a page that ends its engine would.
  void in_a_live_engine(const std::function<void()>& steps) {
    ::testing::TestPartResultArray found;
    {
      ::testing::ScopedFakeTestPartResultReporter held(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &found);
      run_steps(steps);
    }
    if (ended.empty()) {
      for (int i = 0; i < found.size(); ++i) {
        const ::testing::TestPartResult& result = found.GetTestPartResult(i);
        if (!result.failed()) continue;
        ADD_FAILURE_AT(result.file_name() ? result.file_name() : "unknown file",
                       result.line_number())
            << result.message();
      }
      return;
    }
    int failures = 0;
    for (int i = 0; i < found.size(); ++i) failures += found.GetTestPartResult(i).failed();
    std::cerr << "The page's process " << ended << " under the test (" << failures
              << " failures after it set aside); its steps run again from a new window.\n";
    ended.clear();
    commands.clear();
    run_steps(steps);
    EXPECT_EQ(ended, "") << "the page's process ended again";
  }

  // The steps, with what they throw reported as a failure of theirs (it
  // would otherwise leave the test past in_a_live_engine's reporter).
  static void run_steps(const std::function<void()>& steps) {
    try {
      steps();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the steps threw: " << e.what();
    }
  }

  // Returns once the page has drawn twice and run what it left for after
  // drawing (its components' effects run after the next frame): what a key
  // started has then happened, or never will.
  void settle(WebKitWebView* view) {
    eval(view,
         "(window.__settled = false, requestAnimationFrame(() => setTimeout(() => "
         "requestAnimationFrame(() =>"
         " setTimeout(() => { window.__settled = true; })))), 0)");
    EXPECT_TRUE(until_page(view, "window.__settled === true"));
  }

  // What has the keyboard in the page: a control's role (or tag) and name, a
  // list row by its title, "the page" for none.
  std::string keyboard_on(WebKitWebView* view) {
    std::string text = eval_json(view, std::string("(") + kDescribe + ")(document.activeElement)");
    std::optional<json> named = parse_json(text);
    return named && named->is_string() ? named->get<std::string>() : "(no answer: " + text + ")";
  }

  // With VORN_FRONT_END_SCREENSHOTS set to a folder, a picture of what the
  // view shows, for a person to look at; nothing waits on it otherwise.
  void snapshot(WebKitWebView* view, const std::string& name) {
    const char* dir = std::getenv("VORN_FRONT_END_SCREENSHOTS");
    if (!dir || !*dir) return;
    fs::create_directories(dir);
    struct Shot {
      bool done = false;
      std::string path;
    } shot{false, (fs::path(dir) / (name + ".png")).string()};
    spin_for(300);
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Shot*>(data);
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
          if (surface) {
            cairo_surface_write_to_png(surface, s->path.c_str());
            cairo_surface_destroy(surface);
          }
          s->done = true;
        },
        &shot);
    run_until([&] { return shot.done; }, 30000);
  }

  // What the screen shows where an element of the page is, once scrolled into
  // view, read back from the X server: what a person sees there (a window the
  // page has not drawn yet is black), not what the engine would draw. Empty
  // when the element is missing.
  Shot shown(WebKitWebView* view, const std::string& selector) {
    eval(view, "document.querySelector(" + json(selector).dump() + ")?.scrollIntoView({ block: 'nearest' })");
    settle(view);
    json box = eval(view, "(() => { const e = document.querySelector(" + json(selector).dump() +
                              "); if (!e) return null; const r = e.getBoundingClientRect();"
                              " return [r.left, r.top, r.width, r.height, innerWidth]; })()");
    if (!box.is_array() || box.size() != 5 || box[4].get<double>() <= 0) return {};
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(view), &at);
    // Screen pixels per CSS pixel: the page's zoom, whatever set it.
    double factor = at.width / box[4].get<double>();
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &x, &y);
    x += at.x + static_cast<int>(box[0].get<double>() * factor);
    y += at.y + static_cast<int>(box[1].get<double>() * factor);
    int width = static_cast<int>(box[2].get<double>() * factor);
    int height = static_cast<int>(box[3].get<double>() * factor);
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Shot shot;
    shot.factor = factor;
    if (width <= 0 || height <= 0) return shot;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    if (!image) return shot;
    shot.width = width;
    shot.height = height;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) shot.pixels.push_back(XGetPixel(image, i, j) & 0xffffff);
    XDestroyImage(image);
    return shot;
  }

  static inline bool display_ok = false;
  // Why the page's process ended ("crashed"…), empty while it runs.
  std::string ended;
  int dpi_before = -1;
  testing::TempHome home;
  RecordedCommands commands;
  ViewEvents events;
  platform::RecordingUrlOpener browser;
  std::unique_ptr<AppPages> pages;
  GtkWidget* window = nullptr;
};

// How each item of an open menu looks: its name, whether it has the
// keyboard, and what its look is made of.
std::string menu_looks(const std::string& items) {
  return "[...document.querySelectorAll(" + json(items).dump() + R"()].map((el) => {
    const s = getComputedStyle(el);
    return { name: el.textContent, focused: el === document.activeElement,
             look: [s.backgroundColor, s.boxShadow, s.outlineStyle, s.outlineColor, s.color].join(' | ') };
  }))";
}

// Of the menu's items, the one that has the keyboard, when it alone looks
// chosen; "" when no item has it, "(not shown)" when it looks like another.
std::string shown_choice(WebKitWebView* view,
                         const std::string& items = ".send-to-menu [role=menuitem]") {
  json looks = eval(view, menu_looks(items));
  std::string focused;
  std::string focused_look;
  for (const json& item : looks) {
    if (item.value("focused", false)) {
      focused = item.value("name", "");
      focused_look = item.value("look", "");
    }
  }
  if (focused.empty()) return "";
  for (const json& item : looks) {
    if (!item.value("focused", false) && item.value("look", "") == focused_look)
      return "(not shown)";
  }
  return focused;
}

// Home's Conversations tab with its rows' choosers drawn.
constexpr const char* kConversationsShown =
    "document.querySelectorAll('.pane-item .send-to > button').length > 0";

// The tabs of Home's sidebar a person cannot see whole, by label: a tab
// counts as seen when the page shows it at its top and bottom edges (not cut
// by the sidebar's end, not under Settings), or when the tabs scroll with a
// scrollbar drawn (taking room, not one shown only under the pointer) and
// scrolling brings it whole into view.
constexpr const char* kTabsNotShown = R"((() => {
  const tabs = document.querySelector('.home-tabs');
  const whole = (tab) => {
    const r = tab.getBoundingClientRect();
    const x = r.left + r.width / 2;
    return r.height > 0 && [r.top + 1, r.bottom - 1].every((y) => tab.contains(document.elementFromPoint(x, y)));
  };
  const scrollbar = tabs.scrollHeight > tabs.clientHeight + 0.5 && tabs.offsetWidth - tabs.clientWidth >= 4;
  const top = tabs.scrollTop;
  const hidden = [...document.querySelectorAll('[role=tab]')].filter((tab) => {
    if (whole(tab)) return false;
    if (!scrollbar) return true;
    tab.scrollIntoView({ block: 'nearest' });
    return !whole(tab);
  }).map((tab) => tab.textContent);
  tabs.scrollTop = top;
  return hidden; })())";

TEST_F(PagesInTheirEngine, TheSendToMenuShowsTheItemEnterChooses) {
  in_a_live_engine([&] {
    WebKitWebView* view = open_home("tab-conversations");
    ASSERT_TRUE(until_page(view, kConversationsShown));
    // The keyboard on the first row's chooser, as after tabbing to it.
    eval(view, "document.querySelector('.pane-item .send-to > button').focus()");
    press("Down", view);
    ASSERT_TRUE(until_page(view, "document.querySelector('.send-to-menu') !== null"));
    EXPECT_EQ(shown_choice(view), "ChatGPT");
    press("Down", view);
    press("Down", view);
    EXPECT_EQ(shown_choice(view), "Gemini");
    press("Up", view);
    EXPECT_EQ(shown_choice(view), "Claude");
    snapshot(view, "send-to-by-keys");
    press("Return", view);
    ASSERT_TRUE(run_until([&] { return !commands.args_of("hand_over_into").empty(); }));
    std::vector<json> sent = commands.args_of("hand_over_into");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("assistant", ""), "claude-web") << "sent where the menu showed";
  });
}

// Opened with the pointer, the keyboard then takes over: the item Enter
// would choose is shown from the start, and as the arrows move. (WebKitGTK
// does not count an item focused by script after a click as :focus-visible.)
TEST_F(PagesInTheirEngine, TheSendToMenuOpenedByAClickShowsTheItemEnterChooses) {
  in_a_live_engine([&] {
    WebKitWebView* view = open_home("tab-conversations");
    ASSERT_TRUE(until_page(view, kConversationsShown));
    click(view, ".pane-item .send-to > button");
    ASSERT_TRUE(until_page(view, "document.querySelector('.send-to-menu') !== null"));
    EXPECT_EQ(shown_choice(view), "ChatGPT");
    press("Down", view);
    EXPECT_EQ(shown_choice(view), "Claude");
    press("Down", view);
    EXPECT_EQ(shown_choice(view), "Gemini");
    snapshot(view, "send-to-by-a-click");
    press("Return", view);
    ASSERT_TRUE(run_until([&] { return !commands.args_of("hand_over_into").empty(); }));
    std::vector<json> sent = commands.args_of("hand_over_into");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("assistant", ""), "gemini") << "sent where the menu showed";
  });
}

// The arrows go through Home's tabs, Search's included, with the keyboard
// staying in the tab list; Enter opens a tab for use.
TEST_F(PagesInTheirEngine, TheArrowsGoThroughEveryTabAndEnterOpensSearch) {
  in_a_live_engine([&] {
    WebKitWebView* view = open_home("tab-overview");
    eval(view, "document.querySelector('#tab-overview').focus()");
    press("Down", view);
    EXPECT_EQ(keyboard_on(view), "tab: Search");
    press("Down", view);
    EXPECT_EQ(keyboard_on(view), "tab: Conversations") << "Search's field took the keyboard";
    press("Up", view);
    EXPECT_EQ(keyboard_on(view), "tab: Search");
    press("Return", view);
    EXPECT_EQ(keyboard_on(view), "input: Search");
    press("r", view);
    press("o", view);
    EXPECT_EQ(eval(view, "document.querySelector('.search-field').value"), "ro");
  });
}

// Copy, Save and a choice of "Send to…" put a status in place of the row's
// buttons; the keyboard stays on that row rather than falling to the page.
TEST_F(PagesInTheirEngine, TheKeyboardStaysOnTheRowWhoseActionItTook) {
  in_a_live_engine([&] {
    WebKitWebView* view = open_home("tab-conversations");
    ASSERT_TRUE(until_page(view, kConversationsShown));
    // A status shows for 1800 ms, which a busy machine can let pass between two
    // looks: the page notes each status as it comes and goes, with what had the
    // keyboard then.
    eval(view, std::string("(() => { const describe = ") + kDescribe + R"(;
    window.statuses = [];
    new MutationObserver(() => {
      const status = document.querySelector('.pane-item-status');
      const shown = status ? status.textContent : null;
      const last = statuses[statuses.length - 1];
      if (!last || last.shown !== shown) statuses.push({ shown, on: describe(document.activeElement) });
    }).observe(document.querySelector('.pane-list'), { childList: true, subtree: true });
  })())");
    const std::string row = "row: Fix rounding in the invoice totals";
    // The status of the action, once it came and went: where the keyboard was
    // as it showed and as it went.
    auto came_and_went = [&](size_t at) {
      EXPECT_TRUE(until_page(view, "statuses.length >= " + std::to_string(at + 2)));
      return eval(view,
                  "statuses.slice(" + std::to_string(at) + ", " + std::to_string(at + 2) + ")");
    };
    auto seen = [&](const std::string& shown) {
      return json::array({{{"shown", shown}, {"on", row}}, {{"shown", nullptr}, {"on", row}}});
    };
    eval(view, "document.querySelector('.pane-item button').focus()");
    EXPECT_EQ(keyboard_on(view), "button: Copy: Fix rounding in the invoice totals");
    press("Return", view);
    EXPECT_EQ(came_and_went(0), seen("Copied")) << "Copy";
    // With the buttons back, Tab goes on into them.
    press("Tab", view);
    press("Tab", view);
    EXPECT_EQ(keyboard_on(view), "button: Save: Fix rounding in the invoice totals");
    press("Return", view);
    EXPECT_EQ(came_and_went(2), seen("Saved to Downloads")) << "Save";
    press("Tab", view);
    press("Tab", view);
    press("Tab", view);
    EXPECT_EQ(keyboard_on(view), "button: Send to…: Fix rounding in the invoice totals");
    press("Down", view);
    press("Return", view);
    EXPECT_EQ(came_and_went(4), seen("Sent, not submitted")) << "a send";
    EXPECT_EQ(commands.args_of("hand_over_into").size(), 1u);
  });
}

// The picker's filter field keeps the keyboard and names the selected row as
// its active option; Tab reaches the source menu, which the keys open, move
// through (shown as they go) and choose from; typing there still filters.
TEST_F(PagesInTheirEngine, ThePickerByKeysAlone) {
  in_a_live_engine([&] {
    WebKitWebView* view = open("/pill", 560, 380);
    ASSERT_TRUE(until_page(view, "document.querySelectorAll('.pill-row').length > 2"));
    const std::string active =
        "(() => { const f = document.querySelector('.pill-query-field');"
        " const o = document.getElementById(f.getAttribute('aria-activedescendant'));"
        " return f === document.activeElement && o !== null && o.getAttribute('aria-selected') === "
        "'true'"
        " ? o.querySelector('.pill-row-title').textContent : null; })()";
    json first = eval(view, active);
    ASSERT_TRUE(first.is_string()) << "no active option";
    press("Down", view);
    json second = eval(view, active);
    ASSERT_TRUE(second.is_string());
    EXPECT_NE(first, second) << "the active option follows the selection";
    EXPECT_EQ(
        eval(view, "document.querySelector('[aria-selected=true] .pill-row-title').textContent"),
        second);

    press("Tab", view);
    EXPECT_EQ(keyboard_on(view).rfind("button: All AIs", 0), 0u) << keyboard_on(view);
    // Its focus is drawn in this engine too.
    EXPECT_NE(eval(view, "getComputedStyle(document.activeElement).outlineStyle"), "none");
    press("Return", view);
    ASSERT_TRUE(until_page(view, "document.querySelector('.pill-source-menu') !== null"));
    EXPECT_EQ(shown_choice(view, ".pill-source-item").rfind("All AIs", 0), 0u);
    press("Down", view);
    std::string chosen = shown_choice(view, ".pill-source-item");
    EXPECT_FALSE(chosen.empty() || chosen == "(not shown)" || chosen.rfind("All AIs", 0) == 0)
        << chosen;
    snapshot(view, "picker-source-menu");
    press("Return", view);
    ASSERT_TRUE(until_page(view, "document.querySelector('.pill-source-menu') === null"));
    EXPECT_EQ(keyboard_on(view), "combobox: Filter conversations");
    std::string label =
        eval(view, "document.querySelector('.pill-source-button').textContent").get<std::string>();
    EXPECT_NE(label.rfind("All AIs", 0), 0u) << "the source chosen: " << label;
    // Typing on the button goes into the filter.
    press("Tab", view);
    press("x", view);
    EXPECT_EQ(keyboard_on(view), "combobox: Filter conversations");
    EXPECT_EQ(eval(view, "document.querySelector('.pill-query-field').value"), "x");
  });
}

// The desktop's text scale reaches WebKitGTK as its fonts' resolution (GNOME
// sets it so): at 200 % each CSS pixel is two of the screen's, and the
// smallest home window is 470 CSS pixels wide. Also with the engine's own
// text zoom. Neither window scrolls sideways; "‹ Back" stays on screen.
TEST_F(PagesInTheirEngine, AtATextScaleOf200TheSmallestWindowsScrollNothingSideways) {
  in_a_live_engine([&] {
    const std::string sideways = R"((() =>
    [document.documentElement, ...document.querySelectorAll('.home-sidebar, .home-tabs, .home-main, .onboarding')]
      .filter((el) => el.scrollWidth > el.clientWidth + 0.5)
      .map((el) => (el.className || el.tagName) + ' ' + el.scrollWidth + ' > ' + el.clientWidth))())";
    const std::string back_on_screen =
        "(() => { const b = [...document.querySelectorAll('button')].find((el) => el.textContent "
        "=== "
        "'‹ Back');"
        " if (!b) return null; const r = b.getBoundingClientRect(); return r.left >= 0 && r.right "
        "<= "
        "innerWidth; })()";
    for (const char* mode : {"font resolution", "text zoom"}) {
      SCOPED_TRACE(mode);
      bool text_zoom = std::string(mode) == "text zoom";
      if (!text_zoom)
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 2 * 96 * 1024, nullptr);
      WebKitWebView* view = open("/home", 940, 620);
      ASSERT_TRUE(until_page(view, "document.querySelectorAll('[role=tab]').length > 5"))
          << "Home never drew";
      if (text_zoom) {
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi_before, nullptr);
        webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(view), TRUE);
        webkit_web_view_set_zoom_level(view, 2.0);
      } else {
        ASSERT_TRUE(until_page(view, "innerWidth <= 480"))
            << "the text scale did not reach the page: " << eval_json(view, "innerWidth");
      }
      json tabs = eval(view, "[...document.querySelectorAll('[role=tab]')].map((t) => t.id)");
      ASSERT_TRUE(tabs.is_array() && tabs.size() > 5);
      for (const json& id : tabs) {
        std::string tab = id.get<std::string>();
        eval(view, "document.getElementById('" + tab + "').click()");
        ASSERT_TRUE(until_page(
            view, "document.querySelector('[role=tab][aria-selected=true]').id === '" + tab +
                      "' && !/^(Reading your conversations…|Checking…)$/.test("
                      "document.querySelector('.pane-empty')?.textContent ?? '')"));
        settle(view);
        EXPECT_EQ(eval(view, sideways), json::array()) << tab;
        EXPECT_EQ(eval(view, kTabsNotShown), json::array()) << tab;
        snapshot(view, std::string("text-200-") + (text_zoom ? "zoom-" : "") + tab);
      }
      view = open("/welcome", 880, 600);
      ASSERT_TRUE(until_page(view, "document.querySelector('.onboarding-title') !== null"))
          << "the welcome never drew";
      if (text_zoom) {
        webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(view), TRUE);
        webkit_web_view_set_zoom_level(view, 2.0);
      }
      for (const char* step : {"signin", "sources", "handover", "discover"}) {
        SCOPED_TRACE(step);
        settle(view);
        EXPECT_EQ(eval(view, sideways), json::array());
        if (std::string(step) != "signin") {
          EXPECT_EQ(eval(view, back_on_screen), true);
        }
        snapshot(view, std::string("text-200-") + (text_zoom ? "zoom-" : "") + "welcome-" + step);
        if (std::string(step) == "discover") break;
        std::string before =
            eval(view, "document.querySelector('.onboarding-title').textContent").dump();
        eval(view,
             "[...document.querySelectorAll('button')].find((b) => /^(Continue|Skip for "
             "now\\.?.*)$/.test(b.textContent))"
             ".click()");
        ASSERT_TRUE(run_until([&] {
          return eval(view, "document.querySelector('.onboarding-title').textContent").dump() !=
                 before;
        }));
      }
    }
  });
}

// The desktop's text scale (what GDK_DPI_SCALE or a desktop's large-text
// setting changes) zooms every page. At 100, 125, 150, 175 and 200 %, judged
// on the page and on the screen's own pixels (with VORN_FRONT_END_SCREENSHOTS
// set, each page is left as a picture to look at):
//  - the pill grows with the scale, so its page keeps 112 x 24 CSS pixels as
//    the dot (its chip says the count and the shortcut whole: at 200 % it
//    once read "1…") and 560 x 380 as the picker where the screen has room,
//    which draws its list, its heading and its count whole, and rows enough;
//  - in the smallest home window the Overview's card labels never break
//    inside a word ("conversatio / ns"), every tab of the sidebar is shown
//    whole (at 175 % "Shortcuts" was cut just above "Settings", at 200 % four
//    tabs were hidden in a part that scrolled with nothing to say so), and a
//    title on Conversations keeps the room of ten characters and more, the
//    buttons beside it going under it.
TEST_F(PagesInTheirEngine, AtEveryTextScaleThePagesKeepTheirWordsWhole) {
  // The words of the elements that are broken over two lines.
  const std::string broken_words = R"((selector) => [...document.querySelectorAll(selector)].flatMap((el) => {
    const text = el.firstChild;
    if (!text || text.nodeType !== Node.TEXT_NODE) return [];
    const found = [];
    for (const m of text.textContent.matchAll(/\S+/g)) {
      const r = document.createRange();
      r.setStart(text, m.index);
      r.setEnd(text, m.index + m[0].length);
      const lines = new Set([...r.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.top)));
      if (lines.size > 1) found.push(m[0]);
    }
    return found;
  }))";
  // Elements whose text is cut (an ellipsis, or hidden past their box).
  const std::string cut = R"((selector) => [...document.querySelectorAll(selector)]
    .filter((el) => el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5)
    .map((el) => el.textContent))";
  in_a_live_engine([&] {
    for (int percent : {100, 125, 150, 175, 200}) {
      SCOPED_TRACE("text scale " + std::to_string(percent) + " %");
      double scale = percent / 100.0;
      text_scale(scale);
      {
        AppWindows windows(desktop_test_application(), *pages);
        windows.create(*startup_window(kPill));
        AppState state;
        PillPanel pill(windows, state);
        pill.on_form([&](bool expanded) { events.emit_state(kPillExpandedEvent, expanded ? "true" : "false"); });
        WebKitWebView* view = windows.view(kPill);
        ASSERT_NE(view, nullptr);
        watch_process(view);
        pill.collapse();
        ASSERT_TRUE(until_page(view, "document.querySelector('.pill-collapsed') !== null"))
            << "the dot was never drawn";
        ASSERT_TRUE(until_page(view, "Math.abs(innerWidth - 112) <= 1 && Math.abs(innerHeight - 24) <= 1"))
            << "the dot's page is " << eval_json(view, "[innerWidth, innerHeight]") << " CSS pixels";
        // The count and the shortcut, shown as on a hover.
        eval(view, "document.querySelector('.pill-collapsed').focus()");
        ASSERT_TRUE(until_page(view, "document.querySelector('.pill-chip') !== null"));
        settle(view);
        // Each text against its box, in fractions of a pixel (scrollWidth rounds: at
        // 150 % "Super+Shift+K" was 0.9 pixels cut and said 76 of 75): its width laid
        // out alone in its own font, which an ellipsis does not shorten.
        EXPECT_EQ(eval(view, R"([...document.querySelectorAll('.pill-chip-text')].filter((el) => {
          if (el.textContent === '') return false;
          const alone = document.createElement('span');
          alone.style.cssText = 'position: absolute; visibility: hidden; white-space: pre';
          alone.style.font = getComputedStyle(el).font;
          alone.style.letterSpacing = getComputedStyle(el).letterSpacing;
          alone.textContent = el.textContent;
          document.body.appendChild(alone);
          const wide = alone.getBoundingClientRect().width;
          alone.remove();
          return wide > el.getBoundingClientRect().width + 0.05 || el.textContent.endsWith('…');
        }).map((el) => el.textContent))"),
                  json::array())
            << "the chip is cut";
        snapshot(view, "pill-dot-text-" + std::to_string(percent));
        pill.expand(kNoEventTime);
        ASSERT_TRUE(until_page(view, "document.querySelectorAll('.pill-row').length > 2"))
            << "the picker never opened; the page is " << eval_json(view, "innerWidth")
            << " CSS pixels wide";
        settle(view);
        Shot list = shown(view, ".pill-list");
        EXPECT_LT(list.black_share(), 0.02) << "the list's place is not drawn";
        EXPECT_GE(list.inked_rows(), list.height / 5) << "the list shows no rows";
        EXPECT_EQ(eval(view, "(" + cut + ")('.pill-heading p')"), json::array());
        int rows = eval_int(view, R"((() => {
          const list = document.querySelector('.pill-list').getBoundingClientRect();
          return [...document.querySelectorAll('.pill-row')].filter((row) => {
            const r = row.getBoundingClientRect();
            return r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5;
          }).length; })())");
        EXPECT_GE(rows, 5) << "rows in view";
        snapshot(view, "picker-text-" + std::to_string(percent));
        pill.collapse();
        windows.destroy_all();
      }
      WebKitWebView* view = open_home("tab-overview", 940, 620);
      ASSERT_TRUE(until_page(view, "document.querySelectorAll('.overview-figures dt').length === 4"));
      settle(view);
      EXPECT_EQ(eval(view, "(" + broken_words + ")('.overview-figures dt')"), json::array());
      EXPECT_EQ(eval(view, kTabsNotShown), json::array()) << "tabs cut or hidden in the sidebar";
      snapshot(view, "overview-text-" + std::to_string(percent));
      eval(view, "document.getElementById('tab-conversations').click()");
      ASSERT_TRUE(until_page(view, kConversationsShown));
      settle(view);
      Shot title = shown(view, ".pane-item-title");
      double em = eval(view, "parseFloat(getComputedStyle(document.querySelector('.pane-item-title')).fontSize)")
                      .get<double>();
      EXPECT_GE(title.inked_width(), 10 * em * title.factor)
          << "the first title is drawn " << title.inked_width() << " pixels wide";
      snapshot(view, "conversations-text-" + std::to_string(percent));
      for (const char* tab : {"tab-sources", "tab-settings"}) {
        eval(view, std::string("document.getElementById('") + tab + "').click()");
        settle(view);
        snapshot(view, std::string(tab + 4) + "-text-" + std::to_string(percent));
      }
      view = open("/welcome", 880, 600);
      ASSERT_TRUE(until_page(view, "document.querySelector('.onboarding-title') !== null"));
      settle(view);
      snapshot(view, "welcome-text-" + std::to_string(percent));
    }
    // Past 200 % the tabs have less room than their words: they scroll, and a
    // scrollbar says so.
    text_scale(2.5);
    WebKitWebView* view = open_home("tab-overview", 940, 620);
    settle(view);
    EXPECT_EQ(eval(view, "(() => { const t = document.querySelector('.home-tabs');"
                         " return [t.scrollHeight > t.clientHeight + 0.5, t.offsetWidth - t.clientWidth]; })()"),
              json::array({true, 6}));
    EXPECT_EQ(eval(view, kTabsNotShown), json::array()) << "tabs cut or hidden in the sidebar";
    snapshot(view, "overview-text-250");
  });
}

// One Tab (or Shift+Tab) never leaves a page with nothing focused: in this
// engine the keyboard went out to the window, which has no control of its own,
// past the last control of Search or of a welcome step. And each step of the
// welcome takes the keyboard at its heading (said by a screen reader), where
// the button that moved it on, gone with its step, left it nowhere; the first
// as its window appears, where nothing had it.
TEST_F(PagesInTheirEngine, TheKeyboardNeverLeavesThePageAndEachWelcomeStepTakesIt) {
  in_a_live_engine([&] {
    // Tab through every control of the page and one more, then Shift+Tab.
    auto tabs_stay = [&](WebKitWebView* view, const std::string& where) {
      int stops = eval_int(view, "[...document.querySelectorAll('button, input, a[href], [tabindex]')]"
                                 ".filter((el) => el.tabIndex >= 0 && !el.disabled).length");
      ASSERT_GT(stops, 0) << where;
      for (int i = 0; i <= stops; i++) {
        press("Tab", view);
        ASSERT_NE(keyboard_on(view), "the page") << where << ", Tab " << i + 1 << " of " << stops + 1;
      }
      xkeys({"chord", "Shift_L", "Tab"}, view);
      settle(view);
      EXPECT_NE(keyboard_on(view), "the page") << where << ", Shift+Tab";
    };

    WebKitWebView* view = open("/pill", 560, 380);
    ASSERT_TRUE(until_page(view, "document.querySelectorAll('.pill-row').length > 2"));
    tabs_stay(view, "the picker");
    // With one source there is no source button: the field keeps the keyboard.
    commands.answer("recent_work", R"([{"sessionId":"a","source":"codex","title":"One","turns":20,)"
                                   R"("activeMinutes":30,"endedAt":)" +
                                       std::to_string(g_get_real_time() / 1000) + "}]");
    view = open("/pill", 560, 380);
    ASSERT_TRUE(until_page(view, "document.querySelectorAll('.pill-row').length > 1"));
    press("Tab", view);
    EXPECT_EQ(keyboard_on(view), "combobox: Filter conversations");

    view = open_home("tab-search");
    ASSERT_EQ(keyboard_on(view), "input: Search");
    press("Tab", view);
    EXPECT_NE(keyboard_on(view), "the page") << "Tab from Search's field";

    view = open("/welcome", 1040, 720);
    ASSERT_TRUE(until_page(view, "document.querySelector('.onboarding-title') !== null"));
    // The first step too, as its window appears: the keyboard was on nothing.
    settle(view);
    EXPECT_EQ(keyboard_on(view),
              "h1: " + eval(view, "document.querySelector('.onboarding-title').textContent").get<std::string>());
    tabs_stay(view, "the sign-in step");
    // Each way on (Continue, a skip) gives the keyboard to the new step's heading.
    for (const char* on : {"Continue", "Skip for now. ", "Skip for now"}) {
      SCOPED_TRACE(on);
      std::string before = eval(view, "document.querySelector('.onboarding-title').textContent").dump();
      eval(view, "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith(" +
                     json(on).dump() + ")).focus()");
      press("Return", view);
      ASSERT_TRUE(run_until([&] {
        return eval(view, "document.querySelector('.onboarding-title').textContent").dump() != before;
      }));
      settle(view);
      std::string heading = eval(view, "document.querySelector('.onboarding-title').textContent").get<std::string>();
      EXPECT_EQ(keyboard_on(view), "h1: " + heading);
      tabs_stay(view, heading);
    }
  });
}

}  // namespace
}  // namespace vorn::shell
