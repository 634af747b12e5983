// An IntroHost that keeps every call as a line ("show home", "timer 9000")
// and holds the timers for the test to fire.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/intro/intro_flow.h"

namespace vorn::shell {

// The windows set starts with home, welcome, pill and backdrop, and without intro until
// open_intro_window succeeds. close_window removes a label, so window_exists tracks what the flow
// has opened and closed.
class RecordingIntroHost : public IntroHost {
 public:
  RecordingIntroHost() : windows{"home", "welcome", "pill", "backdrop"} {}

  // With intro_buildable false the attempt is still logged, but the intro never joins windows and
  // the flow is told the build failed.
  bool open_intro_window() override {
    calls.push_back("open intro");
    if (intro_buildable) windows.insert("intro");
    return intro_buildable;
  }
  void reveal_intro_window() override { calls.push_back("reveal intro"); }
  // Timers never fire on their own; a test fires one by calling timers[i](), indexed in the order
  // they were started.
  void start_timer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    calls.push_back("timer " + std::to_string(delay.count()));
    timers.push_back(std::move(fire));
  }
  // Queries are not logged, so take() shows only actions.
  bool window_exists(std::string_view label) override { return windows.contains(std::string(label)); }
  void show_window(std::string_view label) override { calls.push_back("show " + std::string(label)); }
  void unminimise_window(std::string_view label) override {
    calls.push_back("unminimise " + std::string(label));
  }
  void focus_window(std::string_view label) override { calls.push_back("focus " + std::string(label)); }
  void close_window(std::string_view label) override {
    calls.push_back("close " + std::string(label));
    windows.erase(std::string(label));
  }
  void expand_pill() override { calls.push_back("expand pill"); }
  void collapse_pill() override { calls.push_back("collapse pill"); }

  // Hands back the log and leaves it empty, so each check sees only the calls made since the
  // previous take().
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  bool intro_buildable = true;
  std::set<std::string> windows;
  std::vector<std::string> calls;
  std::vector<std::function<void()>> timers;
};

}  // namespace vorn::shell
