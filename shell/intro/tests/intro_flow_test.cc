// The road from the first launch to home against a recording host: which
// window each launch shows, the intro's end acting once with its sound, and
// onboarding's end in its order.
#include "shell/intro/intro_flow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/folders.h"
#include "platform/sound/fake_sound_player.h"
#include "shell/intro/launch_markers.h"
#include "shell/intro/tests/recording_intro_host.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

using Calls = std::vector<std::string>;

class IntroFlowTest : public ::testing::Test {
 protected:
  IntroFlowTest() : data(home.at("data/app.vorn.desktop")), sound(home.write("res/intro/intro.m4a", "aac")) {}

  IntroFlow& flow() {
    if (!flow_) flow_.emplace(state, host, player, IntroPlaces{data, {home.at("missing.m4a"), sound}});
    return *flow_;
  }
  void mark(const char* marker) { write_marker(marker_path(data, marker)); }
  bool has(const char* marker) { return marker_exists(marker_path(data, marker)); }
  // The reaper thread waits for the player on its own; give it a moment.
  Calls sound_log_settled(size_t entries) {
    for (int i = 0; i < 200 && player.log().size() < entries; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return player.log();
  }

  testing::TempHome home;
  std::string data;
  std::string sound;
  AppState state;
  RecordingIntroHost host;
  platform::RecordingSoundPlayer player;
  std::optional<IntroFlow> flow_;
};

TEST_F(IntroFlowTest, EachLaunchShowsTheWindowItsMarkersSay) {
  EXPECT_EQ(first_window(false, false), FirstWindow::kIntro);
  EXPECT_EQ(first_window(false, true), FirstWindow::kWelcome);
  EXPECT_EQ(first_window(true, false), FirstWindow::kHome);
  EXPECT_EQ(first_window(true, true), FirstWindow::kHome);

  const Calls home_shown = {"unminimise home", "show home", "collapse pill",
                            "show home",       "unminimise home", "focus home"};
  struct Case {
    const char* name;
    bool onboarded;
    bool seen;
    bool intro_buildable;
    Calls want;
    bool playing;
  } cases[] = {
      {"first launch", false, false, true, {"open intro", "timer 15000"}, true},
      {"no intro window", false, false, false, {"open intro", "show welcome", "focus welcome"}, false},
      {"intro seen", false, true, true, {"show welcome", "focus welcome"}, false},
      {"onboarded without intro_seen", true, false, true, home_shown, false},
      {"onboarded", true, true, true, home_shown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome fresh;
    std::string folder = fresh.at("data/app.vorn.desktop");
    if (c.onboarded) write_marker(marker_path(folder, kOnboardedMarker));
    if (c.seen) write_marker(marker_path(folder, kIntroSeenMarker));
    AppState launch;
    RecordingIntroHost windows;
    windows.intro_buildable = c.intro_buildable;
    IntroFlow road(launch, windows, player, IntroPlaces{folder, {}});
    road.show_first_window();
    EXPECT_EQ(windows.take(), c.want);
    EXPECT_EQ(launch.intro_playing(), c.playing);
    // Showing the intro writes no marker: only its end does.
    EXPECT_EQ(marker_exists(marker_path(folder, kIntroSeenMarker)), c.seen);
  }
}

TEST_F(IntroFlowTest, AMarkerThatIsAFolderCountsAndNoDataFolderMeansNoMarkers) {
  ASSERT_TRUE(make_dirs(data + "/onboarded", 0700));
  EXPECT_TRUE(flow().is_onboarded());

  AppState launch;
  RecordingIntroHost windows;
  IntroFlow road(launch, windows, player, IntroPlaces{std::nullopt, {}});
  road.show_first_window();
  EXPECT_EQ(windows.take(), (Calls{"open intro", "timer 15000"}));
  road.finish_intro(false);
  road.finish_onboarding();  // nothing to write, nothing fails
  EXPECT_FALSE(road.is_onboarded());
}

TEST_F(IntroFlowTest, TheIntroEndsOnceWhoeverEndsIt) {
  flow().show_first_window();
  flow().start_intro();
  host.take();
  EXPECT_TRUE(state.intro_playing());

  // While it plays, home stays away and the pill stays as it is.
  flow().focus_home();
  flow().show_home();
  EXPECT_TRUE(host.take().empty());

  flow().finish_intro(false);
  EXPECT_FALSE(state.intro_playing());
  EXPECT_TRUE(has(kIntroSeenMarker));
  EXPECT_EQ(host.take(), (Calls{"close intro", "show welcome", "focus welcome"}));
  // Run to its end, the sound is not stopped; the reaper waits for it.
  EXPECT_EQ(sound_log_settled(2), (Calls{"play " + sound, "wait " + sound}));

  // A second finish, a skip and the timers change nothing more.
  flow().finish_intro(false);
  flow().finish_intro(true);
  ASSERT_EQ(host.timers.size(), 2u);
  host.timers[0]();
  host.timers[1]();
  EXPECT_TRUE(host.take().empty());
  EXPECT_EQ(sound_log_settled(2), (Calls{"play " + sound, "wait " + sound}));
}

TEST_F(IntroFlowTest, TheWindowShowsAndTheTimeCountsOnceThePageHasStarted) {
  flow().show_first_window();
  // Built out of sight: nothing covers the screen while the page loads.
  EXPECT_EQ(host.take(), (Calls{"open intro", "timer 15000"}));
  flow().start_intro();
  EXPECT_EQ(host.take(), (Calls{"reveal intro", "timer 9000"}));
  flow().start_intro();
  EXPECT_TRUE(host.take().empty()) << "a page that starts again changes nothing";
  // The wait for the page passes while the intro plays: it is not cut short.
  ASSERT_EQ(host.timers.size(), 2u);
  host.timers[0]();
  EXPECT_TRUE(state.intro_playing());
  EXPECT_TRUE(host.take().empty());
  // Its own 9 s end it.
  host.timers[1]();
  EXPECT_FALSE(state.intro_playing());
  EXPECT_EQ(host.take(), (Calls{"close intro", "show welcome", "focus welcome"}));
}

TEST_F(IntroFlowTest, APageThatNeverStartsIsEndedWithoutShowingIt) {
  flow().show_first_window();
  host.take();
  ASSERT_EQ(host.timers.size(), 1u);
  host.timers[0]();
  EXPECT_FALSE(state.intro_playing());
  EXPECT_TRUE(has(kIntroSeenMarker));
  EXPECT_EQ(host.take(), (Calls{"close intro", "show welcome", "focus welcome"}));
  flow().start_intro();
  EXPECT_TRUE(host.take().empty()) << "a page starting after the end shows nothing";
  EXPECT_TRUE(player.log().empty());
}

TEST_F(IntroFlowTest, SkippingOrTimingOutSilencesTheSoundAtOnce) {
  for (bool by_timer : {false, true}) {
    SCOPED_TRACE(by_timer ? "timer" : "skip");
    AppState launch;
    RecordingIntroHost windows;
    platform::RecordingSoundPlayer sounds;
    testing::TempHome fresh;
    IntroFlow road(launch, windows, sounds, IntroPlaces{fresh.at("data"), {sound}});
    road.show_first_window();
    road.start_intro();
    if (by_timer) {
      ASSERT_EQ(windows.timers.size(), 2u);
      windows.timers[1]();
    } else {
      road.finish_intro(true);
    }
    for (int i = 0; i < 200 && sounds.log().size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sounds.log(), (Calls{"play " + sound, "stop " + sound, "wait " + sound}));
    EXPECT_TRUE(marker_exists(marker_path(fresh.at("data"), kIntroSeenMarker)));
  }
}

TEST_F(IntroFlowTest, StartIntroStartsOnePlayerAndNoneAfterTheEnd) {
  flow().show_first_window();
  flow().start_intro();
  flow().start_intro();
  EXPECT_EQ(player.log(), (Calls{"play " + sound}));
  flow().finish_intro(true);
  sound_log_settled(3);
  flow().start_intro();
  EXPECT_EQ(sound_log_settled(3), (Calls{"play " + sound, "stop " + sound, "wait " + sound}));

  // No sound file, or no player on the machine: the intro plays silently.
  AppState launch;
  RecordingIntroHost windows;
  platform::RecordingSoundPlayer silent;
  IntroFlow no_file(launch, windows, silent, IntroPlaces{data, {home.at("nothing.m4a")}});
  no_file.start_intro();
  silent.set_available(false);
  IntroFlow no_player(launch, windows, silent, IntroPlaces{data, {sound}});
  no_player.start_intro();
  no_player.end_intro(true);
  EXPECT_TRUE(silent.log().empty());
}

TEST_F(IntroFlowTest, AnIntroEndingAfterOnboardingShowsHome) {
  flow().show_first_window();
  mark(kOnboardedMarker);
  host.take();
  flow().finish_intro(false);
  EXPECT_EQ(host.take(), (Calls{"close intro", "unminimise home", "show home"}));
}

TEST_F(IntroFlowTest, FinishingOnboardingInItsOrder) {
  mark(kIntroSeenMarker);
  flow().show_first_window();
  // Every step the page reports is told on, after it is stored (the
  // application then knows the welcome page listens).
  std::vector<std::optional<std::string>> told;
  flow().on_onboarding_step([&] { told.push_back(state.onboarding_step()); });
  flow().set_onboarding_step("sources");
  EXPECT_EQ(state.onboarding_step(), "sources");
  flow().set_onboarding_step(std::nullopt);
  EXPECT_EQ(state.onboarding_step(), std::nullopt);
  flow().set_onboarding_step("handover");
  EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"sources", std::nullopt, "handover"}));
  host.take();

  flow().finish_onboarding();
  EXPECT_EQ(state.onboarding_step(), std::nullopt);
  EXPECT_TRUE(has(kOnboardedMarker));
  EXPECT_EQ(host.take(), (Calls{"close welcome", "expand pill", "unminimise home", "show home"}));

  // With the welcome window already closed: still written, still home.
  std::remove(marker_path(data, kOnboardedMarker)->c_str());
  flow().finish_onboarding();
  EXPECT_TRUE(has(kOnboardedMarker));
  EXPECT_EQ(host.take(), (Calls{"expand pill", "unminimise home", "show home"}));
}

TEST_F(IntroFlowTest, OnboardingFinishedWhileTheIntroPlaysLeavesThePillAndHome) {
  flow().show_first_window();
  host.take();
  flow().finish_onboarding();
  EXPECT_EQ(host.take(), (Calls{"close welcome"}));
  EXPECT_TRUE(has(kOnboardedMarker));
  flow().finish_intro(false);
  EXPECT_EQ(host.take(), (Calls{"close intro", "unminimise home", "show home"}));
}

}  // namespace
}  // namespace vorn::shell
