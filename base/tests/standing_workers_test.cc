#include "base/standing_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {
namespace {

// Every part runs once, however many threads are asked for and however many
// the pool has: a part no thread takes is the caller's.
TEST(StandingWorkers, EveryPartRunsOnce) {
  struct Case {
    size_t parts, helpers;
  };
  for (Case c : {Case{0, 4}, Case{1, 4}, Case{2, 0}, Case{7, 1}, Case{64, 3}, Case{1000, 16}}) {
    std::vector<std::atomic<int>> ran(c.parts);
    std::thread::id first;
    run_side_by_side(c.parts, c.helpers, [&](size_t p) {
      if (p == 0) first = std::this_thread::get_id();
      ran[p]++;
    });
    for (size_t p = 0; p < c.parts; p++)
      EXPECT_EQ(ran[p].load(), 1) << "part " << p << " of " << c.parts << ", " << c.helpers;
    // Part 0 may use what only the caller may use (its database connection).
    if (c.parts > 0) {
      EXPECT_EQ(first, std::this_thread::get_id());
    }
  }
}

// Threads started ahead stand and are not made again; however much work
// comes, their number never passes the processors'.
TEST(StandingWorkers, ThreadsStandAndAreNeverMoreThanTheProcessors) {
  const size_t processors = std::max(1u, std::thread::hardware_concurrency());
  start_standing_threads(2);
  const size_t started = standing_threads();
  EXPECT_GE(started, std::min<size_t>(2, processors));
  start_standing_threads(2);
  EXPECT_EQ(standing_threads(), started);
  for (int round = 0; round < 200; round++) run_side_by_side(64, 63, [](size_t) {});
  EXPECT_LE(standing_threads(), processors);
  start_standing_threads(100000);
  EXPECT_LE(standing_threads(), processors);
}

// Work started from inside a part (a search whose half compares vectors in
// parts of its own) is done too, and so is work started by many threads at
// once.
TEST(StandingWorkers, NestedAndConcurrentWorkIsDone) {
  std::atomic<int> inner{0};
  run_side_by_side(4, 3, [&](size_t) { run_side_by_side(8, 3, [&](size_t) { inner++; }); });
  EXPECT_EQ(inner.load(), 32);

  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 6; t++)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; round++)
        run_side_by_side(5, 2, [&](size_t) { total++; });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 6 * 50 * 5);
}

// Background work stopped begins no part after stop(), and once it is
// destroyed no part of it runs any more: parts under way are waited for.
TEST(StandingWorkers, StoppedBackgroundWorkEndsItsPartsUnderWay) {
  std::mutex mu;
  std::condition_variable cv;
  bool in_part = false, release = false;
  std::atomic<int> begun{0}, ended{0};
  {
    BackgroundWork work(100, 1, [&](size_t p) {
      begun++;
      if (p == 0) {
        std::unique_lock<std::mutex> lock(mu);
        in_part = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      }
      ended++;
    });
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return in_part; });
    }
    work.stop();
    {
      std::lock_guard<std::mutex> lock(mu);
      release = true;
    }
    cv.notify_all();
  }
  EXPECT_EQ(begun.load(), 1);
  EXPECT_EQ(ended.load(), 1);
}

// Background work finished runs every part, also those no thread took
// (every standing thread held by other work), on the caller.
TEST(StandingWorkers, FinishedBackgroundWorkRunsEveryPart) {
  for (size_t helpers : {size_t{0}, size_t{1}, size_t{4}}) {
    std::vector<std::atomic<int>> ran(50);
    BackgroundWork work(ran.size(), helpers, [&](size_t p) { ran[p]++; });
    work.finish();
    for (size_t p = 0; p < ran.size(); p++) EXPECT_EQ(ran[p].load(), 1) << p << ", " << helpers;
  }
}

TEST(StandingWorkers, SpareProcessorsAreAtMostTheMachines) {
  EXPECT_LE(spare_processors(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace vorn
