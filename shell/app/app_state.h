// The process-wide records the shell shares across threads: whether quitting
// has begun, the pill's offset, how far the intro got and the onboarding step
// the welcome window shows. Every member is safe to use from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app/pill_offset.h"

namespace vorn::shell {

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

  // The id of the onboarding step the welcome window shows ("signin",
  // "sources", "handover", "discover"); none outside onboarding.
  void set_onboarding_step(std::optional<std::string> step) {
    std::lock_guard<std::mutex> lock(mu_);
    onboarding_step_ = std::move(step);
  }
  std::optional<std::string> onboarding_step() const {
    std::lock_guard<std::mutex> lock(mu_);
    return onboarding_step_;
  }

 private:
  std::atomic<bool> quitting_{false};
  std::atomic<bool> intro_started_{false};
  std::atomic<bool> intro_ended_{false};
  mutable std::mutex mu_;
  PillOffset pill_offset_;
  std::optional<std::string> onboarding_step_;
};

}  // namespace vorn::shell
