/*
 * Counts detached worker threads under mu_ so that wait_all can block until running_ returns to
 * zero, and refuses any start made after waiting began.
 */
#include "shell/grab/grab_threads.h"

#include <system_error>
#include <thread>

namespace vorn::shell {

bool GrabThreads::start(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closing_) return false;
    // The thread is counted before it exists, so wait_all cannot miss it in the gap between
    // spawning and running.
    ++running_;
  }
  try {
    std::thread([this, work = std::move(work)] {
      work();
      std::lock_guard<std::mutex> lock(mu_);
      --running_;
      ended_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(mu_);
    --running_;
    ended_.notify_all();
    return false;
  }
  return true;
}

void GrabThreads::wait_all() {
  std::unique_lock<std::mutex> lock(mu_);
  closing_ = true;
  ended_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace vorn::shell
