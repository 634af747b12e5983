// Whether anybody is at the computer: the X server's idle time (since the last
// key, button or pointer movement of any application), asked every couple of
// seconds on the main loop. A screen nobody has touched for a minute is most
// likely one nobody is watching; what only moves for the eye (the status dot)
// can then be drawn less often. Main thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorn::shell {

// Nobody has touched the computer for this long: resting.
inline constexpr std::chrono::milliseconds kRestAfter{60'000};

// Turns idle times into changes of resting. Pure.
class RestDecision {
 public:
  // Resting now when nothing was touched for `idle_ms`; a value only when it
  // changed (the first call reports only resting, since everyone starts
  // awake). Said once: the pages keep it as a state, a page that starts
  // listening later is told by the bridge.
  std::optional<bool> idle_for(int64_t idle_ms);
  bool resting() const { return resting_; }

 private:
  bool resting_ = false;
};

class InputRest {
 public:
  // Watches the default GDK display; `changed` is called on the main thread
  // with each change. None when the display cannot report idle times.
  static std::unique_ptr<InputRest> watch(std::function<void(bool resting)> changed);
  ~InputRest();
  InputRest(const InputRest&) = delete;
  InputRest& operator=(const InputRest&) = delete;

 private:
  explicit InputRest(std::function<void(bool)> changed);
  static gboolean on_tick(gpointer self);

  std::function<void(bool)> changed_;
  RestDecision decision_;
  void* info_ = nullptr;  // XScreenSaverInfo
  guint source_ = 0;
};

}  // namespace vorn::shell
