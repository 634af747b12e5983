// The one queue of pages read in the assistant window, stored in the index in
// the order they came by a worker thread of its own, so the window never
// waits on the index. A page of an address already waiting replaces the
// waiting one (the newer read holds everything the older one did); the queue
// holds at most kMaxWaitingPages, dropping the oldest beyond that.
// push() is thread-safe; destroying the queue stores the page in hand, drops
// those still waiting and waits for the worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "capture/pages/live_page.h"

namespace vorn::shell {

class LiveCaptureQueue {
 public:
  using Store = std::function<void(const Conversation&)>;
  static constexpr size_t kMaxWaitingPages = 16;

  // `store` runs on the worker thread, one page at a time; by default
  // store_live_page on a connection of its own.
  explicit LiveCaptureQueue(Store store = default_store());
  ~LiveCaptureQueue();
  LiveCaptureQueue(const LiveCaptureQueue&) = delete;
  LiveCaptureQueue& operator=(const LiveCaptureQueue&) = delete;

  void push(Conversation page);

  // Blocks until nothing waits and nothing is being stored (for tests).
  void wait_until_idle();

  static Store default_store();

 private:
  void run(std::stop_token stop);

  Store store_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<Conversation> waiting_;
  bool storing_ = false;
  std::jthread worker_;
};

}  // namespace vorn::shell
