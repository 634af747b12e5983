// The process-wide records the shell shares across threads: whether quitting
// has begun, the pill's offset, how far the intro got, the conversation the
// pill aims at, the picker shortcut, the onboarding step and the last grab.
// Every member is safe to use from any thread; each record has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app/pill_offset.h"

namespace vorn::shell {

// The last conversation grabbed onto the clipboard, until the brief-and-carry
// watcher carries it or the next grab replaces it.
struct LastGrab {
  std::string path;        // the handover file in the Downloads folder
  std::string from_label;  // the label of its source (or the source id)
  int64_t grabbed_at_ms = 0;  // monotonic clock, when it went on the clipboard
  int64_t change_count = 0;   // the clipboard's change count right after
};

class AppState {
 public:
  // Set once by quit_app, never cleared.
  void begin_quitting() { quitting_.store(true, std::memory_order_release); }
  bool quitting() const { return quitting_.load(std::memory_order_acquire); }

  void set_pill_offset(PillOffset offset) {
    std::lock_guard<std::mutex> lock(mu_);
    pill_offset_ = offset;
  }
  PillOffset pill_offset() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pill_offset_;
  }

  // The intro plays between its start and its end; while it does, the pill is
  // not expanded and the home window not shown.
  void mark_intro_started() { intro_started_.store(true, std::memory_order_release); }
  // True only for the first call.
  bool mark_intro_ended() { return !intro_ended_.exchange(true, std::memory_order_acq_rel); }
  bool intro_ended() const { return intro_ended_.load(std::memory_order_acquire); }
  bool intro_playing() const {
    return intro_started_.load(std::memory_order_acquire) &&
           !intro_ended_.load(std::memory_order_acquire);
  }

  // The session the pill's picker points at; none clears it. The quick grab
  // reads a copy and leaves it.
  void set_aim(std::optional<std::string> session_id) {
    std::lock_guard<std::mutex> lock(aim_mu_);
    aim_ = std::move(session_id);
  }
  std::optional<std::string> aim() const {
    std::lock_guard<std::mutex> lock(aim_mu_);
    return aim_;
  }

  // The label of the picker shortcut setup registered, as this build shows
  // it ("Super+Shift+K"); none when no candidate was accepted.
  void set_picker_shortcut(std::string label) {
    std::lock_guard<std::mutex> lock(shortcut_mu_);
    picker_shortcut_ = std::move(label);
  }
  std::optional<std::string> picker_shortcut() const {
    std::lock_guard<std::mutex> lock(shortcut_mu_);
    return picker_shortcut_;
  }

  // The onboarding step the welcome window shows (none before the first).
  void set_onboarding_step(std::optional<std::string> step) {
    std::lock_guard<std::mutex> lock(step_mu_);
    onboarding_step_ = std::move(step);
  }
  std::optional<std::string> onboarding_step() const {
    std::lock_guard<std::mutex> lock(step_mu_);
    return onboarding_step_;
  }

  // The last grab, replaced by every grab; the watcher takes it.
  void set_last_grab(LastGrab grab) {
    std::lock_guard<std::mutex> lock(grab_mu_);
    last_grab_ = std::move(grab);
  }
  std::optional<LastGrab> last_grab() const {
    std::lock_guard<std::mutex> lock(grab_mu_);
    return last_grab_;
  }
  void clear_last_grab() {
    std::lock_guard<std::mutex> lock(grab_mu_);
    last_grab_.reset();
  }
  // The file of the last successful grab, for the drop key; never cleared.
  void set_last_grab_path(std::string path) {
    std::lock_guard<std::mutex> lock(grab_path_mu_);
    last_grab_path_ = std::move(path);
  }
  std::optional<std::string> last_grab_path() const {
    std::lock_guard<std::mutex> lock(grab_path_mu_);
    return last_grab_path_;
  }

 private:
  std::atomic<bool> quitting_{false};
  std::atomic<bool> intro_started_{false};
  std::atomic<bool> intro_ended_{false};
  mutable std::mutex mu_;
  PillOffset pill_offset_;
  mutable std::mutex aim_mu_;
  std::optional<std::string> aim_;
  mutable std::mutex shortcut_mu_;
  std::optional<std::string> picker_shortcut_;
  mutable std::mutex step_mu_;
  std::optional<std::string> onboarding_step_;
  mutable std::mutex grab_mu_;
  std::optional<LastGrab> last_grab_;
  mutable std::mutex grab_path_mu_;
  std::optional<std::string> last_grab_path_;
};

}  // namespace vorn::shell
