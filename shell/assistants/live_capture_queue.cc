/*
 * Runs one worker thread that drains a mutex-guarded deque of pages into the store callback, one
 * at a time and outside the lock. push merges pages by url and caps the deque. wait_until_idle
 * watches the deque together with storing_.
 */
#include "shell/assistants/live_capture_queue.h"

namespace vorn::shell {

LiveCaptureQueue::Store LiveCaptureQueue::default_store() {
  return [](const Conversation& page) { store_live_page(page); };
}

LiveCaptureQueue::LiveCaptureQueue(Store store)
    : store_(std::move(store)), worker_([this](std::stop_token stop) { run(stop); }) {}

LiveCaptureQueue::~LiveCaptureQueue() {
  worker_.request_stop();
  wake_.notify_all();
  worker_.join();
}

void LiveCaptureQueue::push(Conversation page) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    bool replaced = false;
    for (Conversation& waiting : waiting_) {
      // A page whose url is already waiting takes the older page's place in line rather than going
      // to the back.
      if (waiting.url == page.url) {
        waiting = std::move(page);
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      waiting_.push_back(std::move(page));
      while (waiting_.size() > kMaxWaitingPages) waiting_.pop_front();
    }
  }
  wake_.notify_one();
}

void LiveCaptureQueue::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return waiting_.empty() && !storing_; });
}

void LiveCaptureQueue::run(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    wake_.wait(lock, stop, [this] { return !waiting_.empty(); });
    // A stop ends the loop even with pages waiting; a store already under way finishes first,
    // because the stop is seen only here.
    if (stop.stop_requested()) break;
    Conversation page = std::move(waiting_.front());
    waiting_.pop_front();
    storing_ = true;
    lock.unlock();
    try {
      store_(page);
    } catch (...) {
      // A store that fails leaves the queue working for the next page.
    }
    lock.lock();
    storing_ = false;
    if (waiting_.empty()) idle_.notify_all();
  }
  waiting_.clear();
  storing_ = false;
  idle_.notify_all();
}

}  // namespace vorn::shell
