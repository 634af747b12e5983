// The process-wide records the shell shares across threads: whether quitting
// has begun, the pill's offset, and how far the intro got. Every member is
// safe to use from any thread.
#pragma once

#include <atomic>
#include <mutex>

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
  bool intro_playing() const {
    return intro_started_.load(std::memory_order_acquire) &&
           !intro_ended_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<bool> quitting_{false};
  std::atomic<bool> intro_started_{false};
  std::atomic<bool> intro_ended_{false};
  mutable std::mutex mu_;
  PillOffset pill_offset_;
};

}  // namespace vorn::shell
