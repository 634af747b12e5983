// The road's commands through the router: argument decoding, what each asks
// of the flow, and open_sign_in's answers, which resolve rather than reject.
#include "shell/intro/intro_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/ports/backend.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "platform/launch/fake_url_opener.h"
#include "platform/sound/fake_sound_player.h"
#include "shell/intro/launch_markers.h"
#include "shell/intro/tests/recording_intro_host.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

// Sets VORN_WEB_ORIGIN (or unsets it) for a scope.
class WebOriginEnv {
 public:
  // Records the old value before changing anything, so the destructor can put it back; an unset
  // variable is recorded as none and is unset again on the way out.
  explicit WebOriginEnv(const char* value) {
    if (const char* old = std::getenv("VORN_WEB_ORIGIN")) saved_ = old;
    if (value) setenv("VORN_WEB_ORIGIN", value, 1);
    else unsetenv("VORN_WEB_ORIGIN");
  }
  ~WebOriginEnv() {
    if (saved_) setenv("VORN_WEB_ORIGIN", saved_->c_str(), 1);
    else unsetenv("VORN_WEB_ORIGIN");
  }

 private:
  // None when VORN_WEB_ORIGIN was unset at construction.
  std::optional<std::string> saved_;
};

// Members are built in declaration order, so home, state, host, player and browser exist before
// flow receives them. The router waits in an optional because it can only be made from the filled
// table in the constructor body.
class IntroCommands : public ::testing::Test {
 protected:
  IntroCommands()
      : flow(state, host, player, IntroPlaces{home.at("data"), {}}) {
    commands::CommandTable table;
    register_intro_commands(table, flow, browser);
    EXPECT_TRUE(table.problems().empty()) << ::testing::PrintToString(table.problems());
    // Clears the build's default origin, so open_sign_in through the router depends only on
    // VORN_WEB_ORIGIN as each test sets it.
    context.backend.default_web_origin = "";
    router.emplace(std::move(table), context);
  }

  // Fails the test when no answer comes back, but still returns a rejection so the following
  // checks run instead of crashing.
  commands::Answer call(std::string_view name, std::string args = "{}") {
    std::optional<commands::Answer> a = commands::call_and_wait(*router, name, std::move(args));
    EXPECT_TRUE(a) << name;
    return a.value_or(commands::Answer::reject("not found"));
  }

  testing::TempHome home;
  AppState state;
  RecordingIntroHost host;
  platform::RecordingSoundPlayer player;
  platform::RecordingUrlOpener browser;
  IntroFlow flow;
  commands::HeadlessPorts ports;
  commands::CommandContext context = ports.context();
  std::optional<commands::Router> router;
};

TEST_F(IntroCommands, TheRoadThroughItsCommands) {
  flow.show_first_window();
  // Discards the calls made by opening the intro, so later take() calls see only what the commands
  // cause.
  host.take();

  EXPECT_EQ(call("open_home").text, "null");
  EXPECT_TRUE(host.take().empty()) << "home stays away while the intro plays";

  // A call without the required key is rejected with the router's decoding message, and the intro
  // keeps playing.
  commands::Answer missing = call("finish_intro");
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.text,
            "invalid args `skipped` for command `finish_intro`: command finish_intro missing required key skipped");
  EXPECT_TRUE(state.intro_playing());

  EXPECT_EQ(call("finish_intro", R"({"skipped":true})").text, "null");
  EXPECT_FALSE(state.intro_playing());
  EXPECT_TRUE(marker_exists(marker_path(home.at("data"), kIntroSeenMarker)));

  EXPECT_EQ(call("set_onboarding_step", R"({"step":"handover"})").text, "null");
  EXPECT_EQ(state.onboarding_step(), "handover");
  // An explicit null step and an omitted step (the default "{}") both clear the stored step.
  EXPECT_EQ(call("set_onboarding_step", R"({"step":null})").text, "null");
  EXPECT_EQ(state.onboarding_step(), std::nullopt);
  call("set_onboarding_step", R"({"step":"sources"})");
  EXPECT_EQ(call("set_onboarding_step").text, "null");
  EXPECT_EQ(state.onboarding_step(), std::nullopt);

  host.take();
  EXPECT_EQ(call("finish_onboarding").text, "null");
  // Onboarding's end closes welcome before it expands the pill and brings home back.
  EXPECT_EQ(host.take(), (std::vector<std::string>{"close welcome", "expand pill", "unminimise home", "show home"}));
  EXPECT_EQ(call("open_home").text, "null");
  // Once the intro is over, open_home does act: it shows, unminimises and focuses home.
  EXPECT_EQ(host.take(), (std::vector<std::string>{"show home", "unminimise home", "focus home"}));
}

TEST_F(IntroCommands, StartIntroPlaysTheSoundOnce) {
  std::string sound = home.write("intro.m4a", "aac");
  // Its own flow and router, because the fixture's flow has no sound to play.
  IntroFlow road(state, host, player, IntroPlaces{home.at("data"), {sound}});
  commands::CommandTable table;
  register_intro_commands(table, road, browser);
  commands::Router calls(std::move(table), context);
  road.show_first_window();
  EXPECT_EQ(commands::call_and_wait(calls, "start_intro", "{}")->text, "null");
  // The second start resolves too but plays nothing more: the player log holds one play.
  EXPECT_EQ(commands::call_and_wait(calls, "start_intro", "{}")->text, "null");
  EXPECT_EQ(player.log(), (std::vector<std::string>{"play " + sound}));
}

TEST_F(IntroCommands, SignInOpensTheWebOriginsPageOrSaysWhyNot) {
  {
    // With no origin in either place, the answer still resolves; its text is the reason as a JSON
    // string.
    WebOriginEnv unset(nullptr);
    commands::Answer a = call("open_sign_in");
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.text, "\"No web address is configured for this build, so sign-in cannot open.\"");
  }
  // Cases: surrounding whitespace and trailing slashes are trimmed before "/desktop-signin" is
  // added; a blank variable falls back to the build default; a tab with an empty default gives no
  // origin.
  struct Case {
    const char* env;
    const char* build_default;
    const char* opened;  // null: no origin
  } cases[] = {
      {"https://vorn.example/", "", "https://vorn.example/desktop-signin"},
      {"  https://vorn.example//  ", "", "https://vorn.example/desktop-signin"},
      {"   ", "https://built.example/", "https://built.example/desktop-signin"},
      {"", "https://built.example", "https://built.example/desktop-signin"},
      {nullptr, "https://built.example/", "https://built.example/desktop-signin"},
      {"\t", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    WebOriginEnv env(c.env);
    commands::BackendBuild build;
    build.default_web_origin = c.build_default;
    std::optional<std::string> origin = commands::web_origin(build);
    platform::RecordingUrlOpener opener;
    // None means the page was opened; otherwise the value is the reason it was not.
    std::optional<std::string> reason = open_sign_in(origin, opener);
    if (!c.opened) {
      EXPECT_EQ(reason, kNoWebOriginText);
      EXPECT_TRUE(opener.opened().empty());
      continue;
    }
    EXPECT_EQ(reason, std::nullopt);
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{c.opened}));
  }

  WebOriginEnv set("https://vorn.example");
  // The opener's failure comes back as a resolved answer carrying its message, not as a rejection.
  browser.fail_with("Operation not supported");
  commands::Answer failed = call("open_sign_in");
  EXPECT_TRUE(failed.resolved);
  EXPECT_EQ(failed.text, "\"Operation not supported\"");
  browser.fail_with("");
  EXPECT_EQ(call("open_sign_in").text, "null");
  // Only the successful open is expected in the list, not the failed attempt.
  EXPECT_EQ(browser.opened(), (std::vector<std::string>{"https://vorn.example/desktop-signin"}));
}

}  // namespace
}  // namespace vorn::shell
