// The live-capture queue: pages stored in order on its own thread, a newer
// read of a waiting address replacing the older one, a bounded wait, and
// the round trip into a real index.
#include "shell/assistants/live_capture_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "capture/pages/page_keys.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/temp_home.h"

namespace vorn::shell {
namespace {

Conversation page(std::string url, std::string text) {
  return Conversation{"chatgpt", "T - ChatGPT", std::move(url), std::move(text)};
}

TEST(LiveCaptureQueue, StoresInOrderAndKeepsTheNewestReadOfAWaitingPage) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> stored;
  LiveCaptureQueue queue([&](const Conversation& c) {
    std::unique_lock<std::mutex> lock(mu);
    if (c.text == "first") cv.wait(lock, [&] { return release; });
    stored.push_back(c.url + " " + c.text);
  });
  queue.push(page("a", "first"));
  // While the first is being stored, the others wait.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  queue.push(page("b", "one"));
  queue.push(page("c", "one"));
  queue.push(page("b", "two"));
  for (int i = 0; i < 40; ++i) queue.push(page("many" + std::to_string(i), "x"));
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  queue.wait_until_idle();
  ASSERT_EQ(stored.size(), 1 + LiveCaptureQueue::kMaxWaitingPages);
  EXPECT_EQ(stored[0], "a first");
  // The oldest waiting pages gave way to the newest.
  EXPECT_EQ(stored[1], "many24 x");
  EXPECT_EQ(stored.back(), "many39 x");
}

TEST(LiveCaptureQueue, ReplacesAWaitingReadOfTheSameAddress) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::string> stored;
  LiveCaptureQueue queue([&](const Conversation& c) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return release; });
    stored.push_back(c.url + " " + c.text);
  });
  queue.push(page("a", "held"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.push(page("b", "one"));
  queue.push(page("c", "one"));
  queue.push(page("b", "two"));
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  queue.wait_until_idle();
  EXPECT_EQ(stored, (std::vector<std::string>{"a held", "b two", "c one"}));
}

TEST(LiveCaptureQueue, PagesLandInTheIndex) {
  testing::TempHome home;
  {
    LiveCaptureQueue queue;
    queue.push(page("https://chatgpt.com/c/6650f0c2", "You:\nhow do I\n\nAssistant:\nlike this"));
    queue.wait_until_idle();
  }
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  std::string id = page_session_id("https://chatgpt.com/c/6650f0c2");
  EXPECT_EQ(session_source(*db, id), "chatgpt");
}

}  // namespace
}  // namespace vorn::shell
