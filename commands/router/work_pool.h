// A fixed set of worker threads taking jobs from one queue, first in first
// out. Jobs must not throw (the router catches everything inside its jobs).
// Destroying the pool runs every job already posted, then joins the threads.
// post() is thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::commands {

class WorkPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit WorkPool(size_t threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void post(Job job);
  size_t threads() const { return threads_.size(); }

 private:
  void work();

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vorn::commands
