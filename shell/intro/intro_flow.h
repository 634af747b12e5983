// The road from the first launch to the everyday home window: which window a
// launch shows, the one-time intro (its window over the primary monitor, its
// sound, its 9 s timer counted from its page's start), the welcome window's
// onboarding and its end, and showing home. The decisions live here against a small host, so tests run
// them with a recording one; the desktop's host (desktop_intro_host.h) does
// the window work.
//
// Everything here runs on the main thread (the commands, the timer), except
// the reaper of the intro's sound, a thread of its own. The intro's flags and
// the onboarding step are AppState's, shared with the rest of the shell.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound/sound_player.h"
#include "shell/app/app_state.h"

namespace vorn::shell {

// What the intro's road needs of the desktop. Main thread; a window that does
// not exist is skipped, and failures are ignored.
class IntroHost {
 public:
  virtual ~IntroHost() = default;
  // Builds the "intro" window over the primary monitor, out of sight (its
  // page loads and draws meanwhile); false when it could not be built.
  virtual bool open_intro_window() = 0;
  // Shows the intro window with the focus (its page has drawn its first
  // frame).
  virtual void reveal_intro_window() = 0;
  // Runs `fire` once on the main thread after `delay`.
  virtual void start_timer(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual void unminimise_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual void expand_pill() = 0;
  virtual void collapse_pill() = 0;
};

// How long the intro may play, from its page's start, before the application
// ends it itself.
inline constexpr std::chrono::milliseconds kIntroTimeout{9000};
// How long the intro's page may take to start before the application ends
// the intro without it (a page that never loads).
inline constexpr std::chrono::milliseconds kIntroPageWait{15000};

struct IntroPlaces {
  // Vorn's data folder, where the markers live; none: markers count as absent
  // and are not written.
  std::optional<std::string> data_dir;
  // Where the intro's sound may be, in order; the first regular file wins.
  std::vector<std::string> sound_candidates;
};

class IntroFlow {
 public:
  IntroFlow(AppState& state, IntroHost& host, platform::SoundPlayer& player, IntroPlaces places);
  IntroFlow(const IntroFlow&) = delete;
  IntroFlow& operator=(const IntroFlow&) = delete;

  // At launch, once: the intro when neither marker exists (and its window can
  // be built), else the welcome window (focused) until onboarding is done,
  // else home shown and focused with the pill collapsed.
  void show_first_window();

  // The intro page started, once its first frame was drawn: the first time,
  // its window shows with the focus and the 9 s timer starts; its sound
  // starts, once. Nothing once the intro ended.
  void start_intro();
  // The intro page is done; a skipped intro silences its sound at once.
  void finish_intro(bool skipped) { end_intro(skipped); }
  // Only the first call acts: takes the sound (stopped when `stop_audio`; a
  // reaper thread waits for it either way), writes `intro_seen`, closes the
  // intro window, then shows home (onboarded) or the welcome window.
  void end_intro(bool stop_audio);

  // The step the welcome window shows; none clears it. The welcome page
  // reports its step once it listens to the application's events.
  void set_onboarding_step(std::optional<std::string> step);
  // Called on every step reported (main thread).
  void on_onboarding_step(std::function<void()> reported) { step_reported_ = std::move(reported); }
  // Clears the step, writes `onboarded`, closes the welcome window, expands
  // the pill (not while the intro plays) and shows home.
  void finish_onboarding();

  // Home shown (not focused); nothing while the intro plays.
  void show_home();
  // Home shown, unminimised and focused; nothing while the intro plays.
  void focus_home();

  bool is_onboarded() const;

 private:
  bool open_intro_window();
  std::optional<std::string> sound_file() const;
  void show_welcome();

  AppState& state_;
  IntroHost& host_;
  platform::SoundPlayer& player_;
  IntroPlaces places_;
  std::function<void()> step_reported_;
  // Whether the intro's page has started; main thread.
  bool page_started_ = false;
  std::mutex audio_mu_;
  std::unique_ptr<platform::PlayingSound> audio_;
};

}  // namespace vorn::shell
