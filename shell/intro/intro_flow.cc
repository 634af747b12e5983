#include "shell/intro/intro_flow.h"

#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "shell/app/app_config.h"
#include "shell/intro/launch_markers.h"

namespace vorn::shell {

IntroFlow::IntroFlow(AppState& state, IntroHost& host, platform::SoundPlayer& player, IntroPlaces places)
    : state_(state), host_(host), player_(player), places_(std::move(places)) {}

bool IntroFlow::is_onboarded() const {
  return marker_exists(marker_path(places_.data_dir, kOnboardedMarker));
}

void IntroFlow::show_first_window() {
  bool onboarded = is_onboarded();
  bool seen = marker_exists(marker_path(places_.data_dir, kIntroSeenMarker));
  FirstWindow first = first_window(onboarded, seen);
  // An intro window that cannot be built leaves `intro_seen` unwritten: the
  // next launch tries the intro again.
  if (first == FirstWindow::kIntro && open_intro_window()) return;
  if (first != FirstWindow::kHome) {
    show_welcome();
    return;
  }
  show_home();
  host_.collapse_pill();
  focus_home();
}

bool IntroFlow::open_intro_window() {
  if (!host_.open_intro_window()) return false;
  state_.mark_intro_started();
  // The window stays out of sight until its page has started and drawn:
  // shown before, it would cover the screen (black, without a compositor)
  // while the page loads, and the intro's time would run out before its
  // animation did.
  host_.start_timer(kIntroPageWait, [this] {
    if (page_started_) return;
    // Said, since the person saw nothing: a page this late is a machine
    // too busy to draw it, or a page that does not load.
    std::fprintf(stderr, "vorn: the intro page had not started %lld s after its window opened: the intro ends unseen\n",
                 static_cast<long long>(kIntroPageWait.count() / 1000));
    end_intro(true);
  });
  return true;
}

std::optional<std::string> IntroFlow::sound_file() const {
  for (const std::string& path : places_.sound_candidates) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return std::nullopt;
}

void IntroFlow::start_intro() {
  if (state_.intro_ended()) return;
  if (!page_started_ && state_.intro_playing()) {
    page_started_ = true;
    host_.reveal_intro_window();
    host_.start_timer(kIntroTimeout, [this] { end_intro(true); });
  }
  std::optional<std::string> sound = sound_file();
  if (!sound) return;
  std::lock_guard<std::mutex> lock(audio_mu_);
  if (audio_) return;
  // No player on this machine: the intro plays silently.
  audio_ = player_.play(*sound);
}

void IntroFlow::end_intro(bool stop_audio) {
  if (!state_.mark_intro_ended()) return;
  std::unique_ptr<platform::PlayingSound> audio;
  {
    std::lock_guard<std::mutex> lock(audio_mu_);
    audio = std::move(audio_);
  }
  if (audio) {
    if (stop_audio) audio->stop();
    // The reaper owns the player from now on; an intro that ran to its end
    // lets the sound finish.
    std::thread([sound = std::move(audio)] { sound->wait(); }).detach();
  }
  write_marker(marker_path(places_.data_dir, kIntroSeenMarker));
  if (host_.window_exists(kIntro)) host_.close_window(kIntro);
  if (is_onboarded()) {
    show_home();
    return;
  }
  show_welcome();
}

void IntroFlow::show_welcome() {
  if (!host_.window_exists(kWelcome)) return;
  host_.show_window(kWelcome);
  host_.focus_window(kWelcome);
}

void IntroFlow::set_onboarding_step(std::optional<std::string> step) {
  state_.set_onboarding_step(std::move(step));
  if (step_reported_) step_reported_();
}

void IntroFlow::finish_onboarding() {
  state_.set_onboarding_step(std::nullopt);
  write_marker(marker_path(places_.data_dir, kOnboardedMarker));
  if (host_.window_exists(kWelcome)) host_.close_window(kWelcome);
  if (host_.window_exists(kPill) && !state_.intro_playing()) host_.expand_pill();
  show_home();
}

void IntroFlow::show_home() {
  if (state_.intro_playing() || !host_.window_exists(kHome)) return;
  host_.unminimise_window(kHome);
  host_.show_window(kHome);
}

void IntroFlow::focus_home() {
  if (state_.intro_playing() || !host_.window_exists(kHome)) return;
  host_.show_window(kHome);
  host_.unminimise_window(kHome);
  host_.focus_window(kHome);
}

}  // namespace vorn::shell
