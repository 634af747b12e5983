// The small decisions of the application: when it may end, which deep links
// are passed on, its configuration and its long-lived threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "shell/app/app_config.h"
#include "shell/app/app_state.h"
#include "shell/app/background_threads.h"
#include "shell/app/deep_links.h"
#include "shell/app/exit_decision.h"

namespace vorn::shell {
namespace {

// Without quitting, only the restart code itself passes; one below it (2147483646) does not. Once
// quitting, any code, or none, passes.
TEST(ExitDecision, OnlyQuittingOrTheRestartCodeEndsTheLoop) {
  struct Case {
    bool quitting;
    std::optional<int> code;
    bool allowed;
  };
  const Case cases[] = {
      {false, std::nullopt, false}, {false, 0, false},       {false, 1, false},
      {false, -1, false},           {false, 2147483646, false}, {false, 2147483647, true},
      {true, std::nullopt, true},   {true, 0, true},        {true, 2147483647, true},
  };
  for (const Case& c : cases) {
    // The case is streamed so a failure names the row that broke.
    EXPECT_EQ(exit_allowed(c.quitting, c.code), c.allowed)
        << c.quitting << " " << (c.code ? std::to_string(*c.code) : "none");
  }
}

// Beginning to quit leaves the intro state untouched. mark_intro_ended is expected to report true
// only for the first end.
TEST(AppState, QuittingStaysSetAndTheIntroEndsOnce) {
  AppState state;
  EXPECT_FALSE(state.quitting());
  state.begin_quitting();
  EXPECT_TRUE(state.quitting());
  EXPECT_FALSE(state.intro_playing());
  state.mark_intro_started();
  EXPECT_TRUE(state.intro_playing());
  EXPECT_TRUE(state.mark_intro_ended());
  EXPECT_FALSE(state.mark_intro_ended());
  EXPECT_FALSE(state.intro_playing());
}

// Upper-case schemes are lowered while the rest is kept. "%2" is a truncated escape, "%zz" is not
// hex, space and newline are below 0x21, and "vorn:" has an empty rest. "vornx", "https" and
// "file" are other schemes, while "auth", "" and "--help" have no colon at all.
TEST(DeepLinks, OnlyValidVornAddressesAreKept) {
  struct Case {
    const char* text;
    std::optional<std::string> normal;
  };
  const Case cases[] = {
      {"vorn://auth?code=abc&state=1", "vorn://auth?code=abc&state=1"},
      {"VORN://auth#access_token=x", "vorn://auth#access_token=x"},
      {"Vorn:auth", "vorn:auth"},
      {"vorn://auth?q=%20ok", "vorn://auth?q=%20ok"},
      {"vorn://auth?q=%2", std::nullopt},
      {"vorn://auth?q=%zz", std::nullopt},
      {"vorn://a b", std::nullopt},
      {"vorn://a\nb", std::nullopt},
      {"vorn:", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"vornx://auth", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"auth", std::nullopt},
      {"", std::nullopt},
      {"--help", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normal_vorn_url(c.text), c.normal) << c.text;
}

TEST(DeepLinks, TheLinksOfAStartForwardAllOrNothing) {
  using Links = std::optional<std::vector<std::string>>;
  struct Case {
    std::vector<std::string> args;
    Links links;
  };
  const Case cases[] = {
      {{"vorn://auth?a=1", "VORN://auth"}, Links{{"vorn://auth?a=1", "vorn://auth"}}},
      // Arguments without a scheme are no links: left out.
      {{"note.txt", "--verbose", "vorn://auth?a=1", "./a:b"}, Links{{"vorn://auth?a=1"}}},
      {{}, Links{std::vector<std::string>{}}},
      {{"note.txt"}, Links{std::vector<std::string>{}}},
      // One link that is not a valid vorn address: nothing at all.
      {{"vorn://auth?a=1", "vorn://a b"}, std::nullopt},
      {{"vorn://auth?a=1", "vorn://auth?q=%zz"}, std::nullopt},
      {{"https://x.org", "vorn://auth?a=1"}, std::nullopt},
      {{"vorn:"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string args;
    // Each argument is bracketed so a failure shows where one ends, for example
    // "[note.txt][--verbose]".
    for (const std::string& a : c.args) args += "[" + a + "]";
    EXPECT_EQ(deep_links_in_arguments(c.args), c.links) << args;
  }
}

TEST(DeepLinks, ANewUrlPayloadForwardsAllOrNothing) {
  EXPECT_EQ(read_new_url_payload(R"(["vorn://auth?a=1","vorn://auth?b=2"])"),
            (std::vector<std::string>{"vorn://auth?a=1", "vorn://auth?b=2"}));
  // Blanks and a newline before the array are accepted, and the scheme comes back lowered.
  EXPECT_EQ(read_new_url_payload("  \n[\"VORN://auth\"]"), (std::vector<std::string>{"vorn://auth"}));
  // An empty array is a present, empty list, unlike the failures below, which give none.
  EXPECT_EQ(read_new_url_payload("[]"), std::vector<std::string>{});
  EXPECT_FALSE(read_new_url_payload(R"(["vorn://auth","not a url"])"));
  EXPECT_FALSE(read_new_url_payload(R"(["vorn://auth","https://example.com"])"));
  // A number element, a bare string, an object and an unterminated array each forward nothing.
  EXPECT_FALSE(read_new_url_payload(R"(["vorn://auth",3])"));
  EXPECT_FALSE(read_new_url_payload(R"("vorn://auth")"));
  EXPECT_FALSE(read_new_url_payload(R"({"url":"vorn://auth"})"));
  EXPECT_FALSE(read_new_url_payload("[\"vorn://auth\""));
}

// Two payloads that arrive before listening wait, and come out in arrival order. Once listening,
// each later payload passes straight through.
TEST(DeepLinks, TheGateHoldsLinksUntilThePageListensThenLetsThemThrough) {
  DeepLinkGate gate;
  EXPECT_FALSE(gate.open());
  EXPECT_EQ(gate.arrived(R"(["vorn://auth#a"])"), std::nullopt);
  EXPECT_EQ(gate.arrived(R"(["vorn://auth#b"])"), std::nullopt);
  EXPECT_EQ(gate.listening(), (std::vector<std::string>{R"(["vorn://auth#a"])", R"(["vorn://auth#b"])"}));
  EXPECT_TRUE(gate.open());
  EXPECT_EQ(gate.arrived(R"(["vorn://auth#c"])"), R"(["vorn://auth#c"])");
  // The page telling again (each step it reports) lets nothing through twice.
  EXPECT_EQ(gate.listening(), std::vector<std::string>{});
  EXPECT_EQ(gate.arrived(R"(["vorn://auth#d"])"), R"(["vorn://auth#d"])");
}

// startup_windows is expected to hold four specs in order, with "home" first and without a
// position.
TEST(AppConfig, TheFourStartWindowsAsConfigured) {
  const std::vector<WindowSpec>& w = startup_windows();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].label, "home");
  EXPECT_EQ(w[0].route, "/home");
  EXPECT_EQ(w[0].title, "Vorn");
  EXPECT_EQ(w[0].size.width, 1180);
  EXPECT_EQ(w[0].min_size->height, 620);
  EXPECT_FALSE(w[0].position.has_value());
  EXPECT_EQ(w[1].title, "Welcome to Vorn");
  EXPECT_EQ(w[1].min_size->width, 880);
  // startup_window finds a spec by label, and returns null for labels that are no start window,
  // such as "assistant" and "intro".
  const WindowSpec* pill = startup_window("pill");
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->size.width, 232);
  EXPECT_EQ(pill->size.height, 52);
  EXPECT_EQ(pill->position->y, 120);
  EXPECT_FALSE(pill->decorations || pill->resizable || pill->closable || pill->focus_when_shown ||
               pill->in_task_switcher);
  EXPECT_TRUE(pill->transparent && pill->always_on_top && pill->all_workspaces);
  const WindowSpec* backdrop = startup_window("backdrop");
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->title, "Backdrop");
  EXPECT_EQ(backdrop->size.width, 1440);
  EXPECT_EQ(startup_window("assistant"), nullptr);
  EXPECT_EQ(startup_window("intro"), nullptr);
}

// With no origins, every source list holds only 'self' (images also data:). The three origins are
// expected to land, in order, in style-src, font-src and connect-src.
TEST(AppConfig, SecurityPolicyWithAndWithoutTheBuildsOrigins) {
  EXPECT_EQ(content_security_policy({}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "font-src 'self'; img-src 'self' data:; connect-src 'self'");
  EXPECT_EQ(content_security_policy({"https://fonts.example", "https://files.example", "https://*.backend.example"}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.example; "
            "font-src 'self' https://files.example; img-src 'self' data:; connect-src 'self' "
            "https://*.backend.example");
}

// The host must match exactly: "localhost.evil.example" and "other" fail even under the same
// scheme. A bare origin, or one with a query, passes.
TEST(AppConfig, TheApplicationsOriginIsMatchedExactly) {
  EXPECT_EQ(app_url("/home"), "vorn-app://localhost/home");
  EXPECT_TRUE(is_app_url("vorn-app://localhost/home"));
  EXPECT_TRUE(is_app_url("vorn-app://localhost"));
  EXPECT_TRUE(is_app_url("vorn-app://localhost/assets/x.js?v=1"));
  EXPECT_FALSE(is_app_url("vorn-app://localhost.evil.example/home"));
  EXPECT_FALSE(is_app_url("vorn-app://other/home"));
  EXPECT_FALSE(is_app_url("https://localhost/home"));
  EXPECT_FALSE(is_app_url("vorn://auth"));
}

// Each of the first three bodies pauses for an hour at a time, so stop_all finishing within ten
// seconds shows that pause_for wakes on the stop request.
TEST(BackgroundThreads, StopAllEndsEveryThreadAndRefusesNewOnes) {
  BackgroundThreads threads;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start([&ended](std::stop_token stop) {
      while (BackgroundThreads::pause_for(stop, std::chrono::hours(1))) {
      }
      ended++;
    }));
  }
  // This body throws; the test expects start to accept it, and stop_all to still end the other
  // three.
  ASSERT_TRUE(threads.start([](std::stop_token) { throw 42; }));
  auto before = std::chrono::steady_clock::now();
  threads.stop_all();
  EXPECT_EQ(ended.load(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  // After stop_all, stopping has begun, so start refuses new bodies.
  EXPECT_FALSE(threads.start([](std::stop_token) {}));
}

}  // namespace
}  // namespace vorn::shell
