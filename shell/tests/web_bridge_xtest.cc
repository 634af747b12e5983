// The application's web views on a real display (Xvfb): a page on the
// application's scheme calls commands through its global and gets every
// answer once, receives events, and never leaves the application's origin.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_util.h"
#include "platform/launch/fake_url_opener.h"
#include "shell/app/app_config.h"
#include "shell/app/command_dispatch.h"
#include "shell/assets/asset_table.h"
#include "shell/tests/desktop_child.h"
#include "shell/tests/view_script.h"
#include "shell/web_bridge/app_pages.h"
#include "shell/web_bridge/view_events.h"
#include "shell/web_bridge/website_data.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>test</title>
<script>window.inlineRan = true;</script>
<script src="/test.js"></script></head><body>page</body></html>)";

constexpr std::string_view kScript = R"(
window.results = {};
window.events = [];
const record = (key, promise) =>
  promise.then((v) => { results[key] = { ok: v }; }, (e) => { results[key] = { err: e, type: typeof e }; });
record('sync', vorn.invoke('echo_sync', { a: 1 }));
record('async', vorn.invoke('echo_async', { b: [1, 2] }));
record('unknown', vorn.invoke('nope'));
record('rejected', vorn.invoke('reject_async'));
record('throws', vorn.invoke('throws'));
record('silent', vorn.invoke('silent'));
record('noargs', vorn.invoke('echo_sync'));
vorn.listen('vorn:changed', (p) => events.push(['changed', p])).then((u) => { window.unlistenChanged = u; });
vorn.listen('vorn:found', (p) => events.push(['found', p]));
fetch('/test.js').then((r) => { window.csp = r.headers.get('Content-Security-Policy'); });
fetch('/missing.js').then((r) => { window.missingStatus = r.status; });
window.flood = (n) => {
  window.flooded = 0;
  for (let i = 0; i < n; i++) {
    vorn.invoke(i % 2 ? 'echo_async' : 'echo_sync', { i }).then(() => { flooded++; }, () => {});
  }
};
window.slowAnswer = 'waiting';
window.callSlow = () => vorn.invoke('slow').then((v) => { slowAnswer = v; });
)";

// Answers the test commands: at once, from another thread, never, or by throwing.
class TestCommands : public CommandDispatch {
 public:
  ~TestCommands() override {
    std::lock_guard<std::mutex> lock(mu_);
    for (std::thread& t : threads_) t.join();
  }

  bool call(std::string_view name, std::string args, CommandReply reply) override {
    calls++;
    if (name == "echo_sync") {
      reply({true, args});
      return true;
    }
    if (name == "echo_async" || name == "reject_async" || name == "slow") {
      int delay = name == "slow" ? 600 : 5;
      bool reject = name == "reject_async";
      std::lock_guard<std::mutex> lock(mu_);
      threads_.emplace_back([this, reply = std::move(reply), args, delay, reject] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        reply(reject ? CommandAnswer{false, "Nothing to carry"} : CommandAnswer{true, args == "{}" ? "\"slow\"" : args});
        if (delay > 5) slow_answered++;
      });
      return true;
    }
    if (name == "throws") throw std::runtime_error("a body that throws");
    if (name == "silent") return true;  // takes the call and drops the reply
    return false;
  }

  std::atomic<int> calls{0};
  std::atomic<int> slow_answered{0};

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

class WebBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gdk_set_allowed_backends("x11");
    display_ok = gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    if (!display_ok) GTEST_SKIP() << "no X11 display";
    pages = std::make_unique<AppPages>(assets, content_security_policy({}), commands, events, browser);
  }

  void TearDown() override {
    for (GtkWidget* w : windows) gtk_widget_destroy(w);
    spin_for(50);
    pages.reset();
  }

  WebKitWebView* open_view() { return open_view(*pages); }

  WebKitWebView* open_view(AppPages& from) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView* view = from.new_view("/home", false);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    windows.push_back(window);
    EXPECT_TRUE(run_until([&] { return eval(view, "typeof window.results") == "object"; }));
    return view;
  }

  static inline bool display_ok = false;
  AssetTable assets{{{"/index.html", kPage}, {"/test.js", kScript}}};
  TestCommands commands;
  ViewEvents events;
  platform::RecordingUrlOpener browser;
  std::unique_ptr<AppPages> pages;
  std::vector<GtkWidget*> windows;
};

TEST_F(WebBridge, EveryCallIsAnsweredOnceAndRejectionsAreBareText) {
  WebKitWebView* view = open_view();
  ASSERT_TRUE(run_until([&] { return eval_int(view, "Object.keys(results).length") == 7; }));
  json r = eval(view, "results");
  EXPECT_EQ(r["sync"], json::parse(R"({"ok":{"a":1}})"));
  EXPECT_EQ(r["noargs"], json::parse(R"({"ok":{}})"));
  EXPECT_EQ(r["async"], json::parse(R"({"ok":{"b":[1,2]}})"));
  EXPECT_EQ(r["unknown"], json::parse(R"({"err":"Command nope not found","type":"string"})"));
  EXPECT_EQ(r["rejected"], json::parse(R"({"err":"Nothing to carry","type":"string"})"));
  EXPECT_EQ(r["throws"], json::parse(R"({"err":"Command throws failed","type":"string"})"));
  EXPECT_EQ(r["silent"], json::parse(R"({"err":"Command silent did not answer","type":"string"})"));
}

TEST_F(WebBridge, PagesAreServedWithThePolicyAndUnknownPathsAreNotFound) {
  WebKitWebView* view = open_view();
  ASSERT_TRUE(run_until([&] { return eval(view, "window.missingStatus").is_number(); }));
  EXPECT_EQ(eval(view, "window.csp"), content_security_policy({}));
  EXPECT_EQ(eval(view, "window.missingStatus"), 404);
  // The policy allows no inline script.
  EXPECT_EQ(eval_json(view, "window.inlineRan === true"), "false");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), "vorn-app://localhost/home");
}

TEST_F(WebBridge, EventsReachTheirListenersUntilTheyStop) {
  WebKitWebView* view = open_view();
  std::vector<std::string> inside;
  events.listen("vorn:changed", [&](const std::string& payload) { inside.push_back(payload); });
  ASSERT_TRUE(run_until([&] { return eval(view, "typeof window.unlistenChanged") == "function"; }));
  // Emitted from another thread, as the workers do.
  std::thread([&] {
    events.emit("vorn:changed", "null");
    events.emit("vorn:found", R"({"source":"chatgpt","title":"Trip","firstTime":true})");
    events.emit("vorn:grabbed", R"("nobody listens")");
  }).join();
  ASSERT_TRUE(run_until([&] { return eval_int(view, "events.length") == 2; }));
  EXPECT_EQ(eval(view, "events"),
            json::parse(R"([["changed",null],["found",{"source":"chatgpt","title":"Trip","firstTime":true}]])"));
  EXPECT_EQ(inside, std::vector<std::string>{"null"});

  eval(view, "unlistenChanged()");
  events.emit("vorn:changed", "null");
  events.emit("vorn:found", R"({"source":"gemini","title":"x","firstTime":false})");
  ASSERT_TRUE(run_until([&] { return eval_int(view, "events.length") == 3; }));
  EXPECT_EQ(eval(view, "events[2][0]"), "found");
  // A payload that is not JSON reaches no page.
  events.emit("vorn:found", "not json");
  spin_for(200);
  EXPECT_EQ(eval(view, "events.length"), 3);
}

// Whether anybody is at the computer is a state, not a happening: a page that
// loads, or starts listening, after it was said hears the latest at once,
// without waiting for the next change. Happenings are never replayed.
TEST_F(WebBridge, AStateReachesAPageThatListensAfterItWasSaid) {
  std::vector<std::string> inside;
  events.listen("vorn:quiet", [&](const std::string& payload) { inside.push_back(payload); });
  // Said before the page exists.
  events.emit_state("vorn:resting", "true");
  events.emit("vorn:found", R"({"source":"chatgpt","title":"Before","firstTime":true})");
  WebKitWebView* view = open_view();
  // Statements run in the page (eval takes an expression).
  auto run = [&](const std::string& code) { eval(view, "(() => {" + code + "})()"); };
  ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
  run(R"(window.late = [];
vorn.listen('vorn:resting', (p) => late.push(['resting', p]));
vorn.listen('vorn:found', (p) => late.push(['found', p]));)");
  ASSERT_TRUE(run_until([&] { return eval_int(view, "late.length") == 1; }));
  EXPECT_EQ(eval(view, "late"), json::parse(R"([["resting",true]])"));

  // A change reaches the listeners as any event does.
  events.emit_state("vorn:resting", "false");
  ASSERT_TRUE(run_until([&] { return eval_int(view, "late.length") == 2; }));
  EXPECT_EQ(eval(view, "late[1]"), json::parse(R"(["resting",false])"));

  // Said while the page is there and nobody listens: the next listener hears
  // it; the application's own listeners hear it as any event.
  events.emit_state("vorn:quiet", R"({"n":1})");
  ASSERT_TRUE(run_until([&] { return inside.size() == 1; }));
  EXPECT_EQ(inside[0], R"({"n":1})");
  run(R"(window.later = [];
vorn.listen('vorn:quiet', (p) => later.push(p));
vorn.listen('vorn:resting', (p) => later.push(p));)");
  ASSERT_TRUE(run_until([&] { return eval_int(view, "later.length") == 2; }));
  EXPECT_EQ(eval(view, "later"), json::parse(R"([{"n":1},false])"));

  // A page loaded again starts with nothing and hears every state as it is now.
  events.emit_state("vorn:resting", "true");
  webkit_web_view_reload(view);
  ASSERT_TRUE(run_until([&] { return eval(view, "typeof window.late") == "undefined"; }));
  ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
  run(R"(window.again = {};
vorn.listen('vorn:resting', (p) => { again.resting = p; });
vorn.listen('vorn:quiet', (p) => { again.quiet = p; });
vorn.listen('vorn:found', (p) => { again.found = p; });)");
  ASSERT_TRUE(run_until([&] { return eval_int(view, "Object.keys(again).length") == 2; }));
  spin_for(200);
  EXPECT_EQ(eval(view, "again"), json::parse(R"({"resting":true,"quiet":{"n":1}})"));
}

TEST_F(WebBridge, APageCallingThousandsOfTimesGetsEveryAnswer) {
  WebKitWebView* view = open_view();
  eval(view, "flood(4000)");
  EXPECT_TRUE(run_until([&] { return eval_int(view, "window.flooded") == 4000; }, 60000))
      << eval_json(view, "window.flooded");
}

TEST_F(WebBridge, AnAnswerForADestroyedViewIsDropped) {
  WebKitWebView* view = open_view();
  eval(view, "callSlow()");
  ASSERT_TRUE(run_until([&] { return commands.calls.load() >= 8; }));
  gtk_widget_destroy(windows.back());
  windows.pop_back();
  // The answer arrives after the view is gone.
  ASSERT_TRUE(run_until([&] { return commands.slow_answered.load() == 1; }));
  spin_for(100);
  // The application goes on: a new view still gets its answers.
  WebKitWebView* again = open_view();
  eval(again, "callSlow()");
  EXPECT_TRUE(run_until([&] { return eval(again, "slowAnswer") == "slow"; }));
}

// The web engine's page processes below this one (it may start them
// through a sandbox of its own).
std::vector<std::string> page_processes() {
  std::map<long, std::pair<long, std::string>> procs;  // pid: parent, name
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
      continue;
    long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
    procs[std::strtol(stat.c_str(), nullptr, 10)] = {parent,
                                                     stat.substr(open + 1, close - open - 1)};
  }
  std::vector<std::string> found;
  for (const auto& [pid, what] : procs) {
    if (what.second.rfind("WebKitWebProces", 0) != 0) continue;
    for (long up = what.first; up > 1 && procs.count(up); up = procs[up].first) {
      if (up == getpid()) {
        found.push_back(std::to_string(pid));
        break;
      }
    }
  }
  return found;
}

// A page whose process another program ends (as the system does to free
// memory, or as a crash of the engine does) is loaded anew rather than left
// blank; once a minute at most, so a page that ends its engine every time
// does not go round.
TEST_F(WebBridge, APageWhoseProcessEndsIsLoadedAgainOnceAMinute) {
  WebKitWebView* view = open_view();
  eval(view, "window.before = true");
  ASSERT_EQ(eval(view, "window.before"), true);
  // Every page process below this one: views of earlier tests may still
  // have theirs (ending those changes nothing for this view, and one may be
  // gone before its turn). The page's own ending shows in what it does next.
  auto end_its_process = [&] {
    std::vector<std::string> pids = page_processes();
    ASSERT_FALSE(pids.empty()) << "no page process found";
    for (const std::string& pid : pids)
      testing::run_program({"/bin/sh", "-c", "kill -KILL \"$1\"", "sh", pid});
  };
  end_its_process();
  EXPECT_TRUE(run_until([&] {
    return eval(view, "typeof window.results") == "object" && eval(view, "window.before").is_null();
  })) << "the page was not loaded again";
  end_its_process();
  spin_for(2000);
  EXPECT_EQ(eval_json(view, "typeof window.results").rfind("error: ", 0), 0u)
      << "the page was loaded again within the minute";
}

TEST_F(WebBridge, AViewNeverLeavesTheApplicationsOrigin) {
  WebKitWebView* view = open_view();
  eval(view, "location.href = 'https://example.com/'");
  spin_for(500);
  webkit_web_view_load_uri(view, "https://example.com/other");
  spin_for(500);
  eval(view, "window.open('https://example.com/popup')");
  spin_for(300);
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), "vorn-app://localhost/home");
  // Scripts run through the view count as the person's own gestures, so the
  // web addresses may have gone to the browser; nothing else did.
  for (const std::string& opened : browser.opened()) {
    EXPECT_TRUE(opened.starts_with("https://example.com/")) << opened;
  }
  EXPECT_EQ(eval(view, "typeof window.vorn.invoke"), "function");
}

// The pages' local storage holds what the person chose and, in a build with a
// backend, sign-in state: it goes to the folder the pages are given (private)
// and never to the engine's default folders, which others may read.
TEST_F(WebBridge, LocalStorageIsKeptInThePrivateFolderOnly) {
  namespace fs = std::filesystem;
  fs::path engine_data = fs::path(g_get_user_data_dir()) / g_get_prgname();
  fs::path engine_cache = fs::path(g_get_user_cache_dir()) / g_get_prgname();
  testing::TempHome scratch;
  std::optional<WebsiteDataFolders> folders =
      prepare_website_data(scratch.at(".local/share/app.vorn.desktop/app-web"), std::nullopt, std::nullopt);
  ASSERT_TRUE(folders);
  {
    AppPages kept(assets, content_security_policy({}), commands, events, browser, folders);
    WebKitWebView* view = open_view(kept);
    eval(view, "localStorage.setItem('vorn.auth.session', 'written by the test page')");
    auto stored = [&] {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folders->data)) {
        std::string path = entry.path().string();
        if (entry.is_regular_file() && path.find("ocal") != std::string::npos &&
            path.find("torage") != std::string::npos)
          return true;
      }
      return false;
    };
    EXPECT_TRUE(run_until(stored)) << "no local storage under " << folders->data;
    gtk_widget_destroy(windows.back());
    windows.pop_back();
    spin_for(200);
  }
  for (const std::string& folder : {folders->data, folders->cache}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_FALSE(fs::exists(engine_data)) << engine_data;
  EXPECT_FALSE(fs::exists(engine_cache)) << engine_cache;
}

TEST(Navigation, OnlyTheOriginIsFollowedAndOnlyClickedWebLinksOpenOutside) {
  EXPECT_EQ(choose_navigation("vorn-app://localhost/pill", false, false), NavigationChoice::kFollow);
  EXPECT_EQ(choose_navigation("vorn-app://localhost/pill", true, true), NavigationChoice::kRefuse);
  EXPECT_EQ(choose_navigation("https://example.com/", false, true), NavigationChoice::kOpenInBrowser);
  EXPECT_EQ(choose_navigation("HTTP://example.com/", true, true), NavigationChoice::kOpenInBrowser);
  EXPECT_EQ(choose_navigation("https://example.com/", false, false), NavigationChoice::kRefuse);
  EXPECT_EQ(choose_navigation("file:///etc/passwd", false, true), NavigationChoice::kRefuse);
  EXPECT_EQ(choose_navigation("vorn://auth", false, true), NavigationChoice::kRefuse);
  EXPECT_EQ(choose_navigation("vorn-app://evil/home", false, true), NavigationChoice::kRefuse);
  EXPECT_EQ(choose_navigation("javascript:alert(1)", false, true), NavigationChoice::kRefuse);
}

}  // namespace
}  // namespace vorn::shell
