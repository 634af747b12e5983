/*
 * Runs posted jobs on a fixed set of threads. post() appends under mu_ and wakes one worker; each
 * worker pops the front under the same lock and runs the job with the lock released. The
 * destructor sets stopping_ and wakes every worker, and a worker exits only once the queue is
 * empty.
 */
#include "commands/router/work_pool.h"

namespace vorn::commands {

WorkPool::WorkPool(size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; i++) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkPool::post(Job job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping still drains the queue: every call taken gets its answer.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace vorn::commands
