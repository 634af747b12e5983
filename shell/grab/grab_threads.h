// The short-lived threads of the quick grab: one per double tap, started at
// once and let go; the application waits for those still running before it
// takes down what they use. Thread-safe.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace vorn::shell {

class GrabThreads {
 public:
  GrabThreads() = default;
  ~GrabThreads() { wait_all(); }
  GrabThreads(const GrabThreads&) = delete;
  GrabThreads& operator=(const GrabThreads&) = delete;

  // Runs `work` on a new thread; false when no thread could be started or
  // waiting has begun (the work is then not run).
  bool start(std::function<void()> work);
  // Refuses new work and waits until every running thread has ended.
  void wait_all();

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  int running_ = 0;
  bool closing_ = false;
};

}  // namespace vorn::shell
