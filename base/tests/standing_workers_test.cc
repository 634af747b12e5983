#include "base/standing_workers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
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

// /proc/stat's lines for four processors, each having spent `user`,
// `nice` and `idle` ticks (and 1 of each other kind).
std::string proc_stat(const std::vector<std::array<uint64_t, 3>>& cpus) {
  std::string text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
  for (size_t i = 0; i < cpus.size(); i++)
    text += "cpu" + std::to_string(i) + " " + std::to_string(cpus[i][0]) + " " +
            std::to_string(cpus[i][1]) + " 1 " + std::to_string(cpus[i][2]) + " 1 1 1 1 0 0\n";
  return text + "intr 12345 0 0\nctxt 99\nprocs_running 3\n";
}

// The processors free between two readings: idle ones, those running tasks
// of a lower priority (which give way), and what this process took itself;
// only those it may run on; none over too short a time.
TEST(StandingWorkers, ProcessorsFreeBetweenTwoReadings) {
  auto all = [](size_t) { return true; };
  const std::string before = proc_stat({{100, 0, 100}, {100, 0, 100}, {100, 0, 100}, {100, 0, 100}});
  ProcessorTicks t = processor_ticks(before, all);
  EXPECT_EQ(t.processors, 4u);
  EXPECT_EQ(t.total, 4u * (100 + 100 + 5));
  EXPECT_EQ(t.free, 4u * (100 + 1));
  struct Case {
    const char* name;
    std::vector<std::array<uint64_t, 3>> after;  // 20 more ticks each
    std::function<bool(size_t)> mine;
    double own;  // processors this process took meanwhile
    std::optional<size_t> free;
  } cases[] = {
      {"all idle", {{100, 0, 120}, {100, 0, 120}, {100, 0, 120}, {100, 0, 120}}, all, 0, 4},
      {"three busy", {{120, 0, 100}, {120, 0, 100}, {120, 0, 100}, {100, 0, 120}}, all, 0, 1},
      {"lower priority gives way", {{100, 20, 100}, {100, 20, 100}, {120, 0, 100}, {100, 0, 120}},
       all, 0, 3},
      {"this process's own", {{120, 0, 100}, {120, 0, 100}, {120, 0, 100}, {100, 0, 120}}, all, 1.0,
       2},
      {"not ours", {{120, 0, 100}, {120, 0, 100}, {100, 0, 120}, {100, 0, 120}},
       [](size_t cpu) { return cpu >= 2; }, 0, 2},
      {"too soon", {{101, 0, 101}, {101, 0, 101}, {101, 0, 101}, {101, 0, 101}}, all, 0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessorTimes a{processor_ticks(before, c.mine), 0, 0};
    const int64_t wall = 200000000;
    ProcessorTimes b{processor_ticks(proc_stat(c.after), c.mine),
                     static_cast<int64_t>(c.own * wall), wall};
    EXPECT_EQ(processors_free_between(a, b), c.free);
  }
  EXPECT_FALSE(processors_free_between({}, processor_times())) << "unread";
  ProcessorTimes now = processor_times();
  EXPECT_GE(now.ticks.processors, 1u);
  EXPECT_GT(now.ticks.total, 0u);
}

TEST(StandingWorkers, SpareProcessorsAreAtMostTheMachines) {
  EXPECT_LE(spare_processors(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace vorn
