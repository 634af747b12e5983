/*
 * Starts worker threads that each receive a stop token, then stops them all together and joins
 * them. Once stop_all has begun, start refuses new workers.
 */
#include "shell/app/background_threads.h"

#include <condition_variable>
#include <system_error>

namespace vorn::shell {

bool BackgroundThreads::start(std::function<void(std::stop_token)> body) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  try {
    threads_.emplace_back([body = std::move(body)](std::stop_token token) {
      try {
        body(token);
      } catch (...) {
        // A worker that fails ends alone; the application goes on without it.
      }
    });
  } catch (const std::system_error&) {
    // A failed thread creation leaves the list as it was and is reported as false.
    return false;
  }
  return true;
}

void BackgroundThreads::stop_all() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    // The threads are moved out, so the joins run without the lock and a worker that calls start
    // meanwhile gets false rather than blocking.
    threads.swap(threads_);
  }
  for (std::jthread& t : threads) t.request_stop();
  for (std::jthread& t : threads) {
    if (t.joinable()) t.join();
  }
}

bool BackgroundThreads::pause_for(std::stop_token token, std::chrono::milliseconds duration) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> lock(mu);
  // The predicate never holds, so the wait ends only on timeout or a stop request; the result is
  // true when the full duration passed.
  cv.wait_for(lock, token, duration, [] { return false; });
  return !token.stop_requested();
}

}  // namespace vorn::shell
