// The application's long-lived threads (the workers, the watchers): started
// once, asked to stop when the application quits, and waited for before the
// process ends. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vorn::shell {

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  ~BackgroundThreads() { stop_all(); }
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Starts `body` on a thread of its own. The body should return soon after
  // its token asks it to stop (pause_for returns false then). False when the
  // thread could not be started or stopping has begun.
  bool start(std::function<void(std::stop_token)> body);

  // Asks every thread to stop and waits until all have ended.
  void stop_all();

  // Sleeps for `duration` or until stop is asked for; false when it was asked.
  static bool pause_for(std::stop_token token, std::chrono::milliseconds duration);

 private:
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace vorn::shell
