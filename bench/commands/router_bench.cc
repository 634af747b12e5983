// The command router's own cost, end to end (argument text read and decoded,
// the body dispatched, the answer encoded and delivered):
//  - a synchronous command (move_pill, two numbers) with a body that does
//    nothing, answered inside the call;
//  - an asynchronous command (set_brief, one boolean) with a body that does
//    nothing, one call at a time, from call() to the reply on its worker;
//  - 10,000 asynchronous calls in flight at once, until the last is answered;
//  - and for scale, the real brief_status and set_brief bodies, which open
//    the index and read or write one settings row, in a throw-away home.
// Prints p50/p95 in microseconds and calls per second.
//
//   router_bench [--calls 20000] [--inflight 10000] [--workers 0]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_groups.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "tests/support/temp_home.h"

namespace {

using namespace vorn::commands;
using Clock = std::chrono::steady_clock;

int arg_int(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; i++)
    if (!std::strcmp(argv[i], name)) return std::atoi(argv[i + 1]);
  return fallback;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))];
  };
  std::printf("%-44s p50 %8.1f us   p95 %8.1f us   (%zu calls)\n", what, at(0.50), at(0.95),
              us.size());
}

// One call at a time: the time from call() until the reply has run.
std::vector<double> one_at_a_time(Router& router, const char* name, const std::string& args,
                                  int calls) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(calls));
  std::mutex mu;
  std::condition_variable cv;
  for (int i = 0; i < calls; i++) {
    bool done = false;
    Clock::time_point answered;
    Clock::time_point start = Clock::now();
    router.call(name, args, [&](Answer) {
      std::lock_guard lock(mu);
      answered = Clock::now();
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
    us.push_back(micros(answered - start));
  }
  return us;
}

// All calls issued at once; the time until the last answer. `posting_us`
// gets the time the caller spent inside call() per call (what the shell's
// main thread pays).
double in_flight(Router& router, int calls, double* posting_us) {
  std::atomic<int> left = calls;
  std::mutex mu;
  std::condition_variable cv;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; i++)
    router.call("set_brief", R"({"on": true})", [&](Answer) {
      if (--left == 0) {
        std::lock_guard lock(mu);
        cv.notify_one();
      }
    });
  *posting_us = micros(Clock::now() - start) / calls;
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return left == 0; });
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("usage: router_bench [--calls 20000] [--inflight 10000] [--workers 0]\n");
    return 0;
  }
  const int calls = arg_int(argc, argv, "--calls", 20000);
  const int inflight = arg_int(argc, argv, "--inflight", 10000);
  const size_t workers = static_cast<size_t>(arg_int(argc, argv, "--workers", 0));

  vorn::testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  {
    CommandTable table;
    auto nothing = [](const CommandArgs&, const CommandContext&) -> BodyResult { return nullptr; };
    table.add("move_pill", nothing);
    table.add("set_brief", [](const CommandArgs& a, const CommandContext&) -> BodyResult {
      return a.boolean("on");
    });
    Router router(std::move(table), context, {.workers = workers});
    // Warm up the threads and the allocator.
    one_at_a_time(router, "set_brief", R"({"on": true})", 1000);

    std::vector<double> sync;
    sync.reserve(static_cast<size_t>(calls));
    for (int i = 0; i < calls; i++) {
      Clock::time_point start = Clock::now();
      router.call("move_pill", R"({"dx": 1.5, "dy": -2})", [](Answer) {});
      sync.push_back(micros(Clock::now() - start));
    }
    report("synchronous, empty body (move_pill)", sync);
    report("asynchronous, empty body (set_brief)",
           one_at_a_time(router, "set_brief", R"({"on": true})", calls));

    std::vector<double> ms, posting;
    for (int round = 0; round < 5; round++) {
      double us = 0;
      ms.push_back(in_flight(router, inflight, &us));
      posting.push_back(us);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(posting.begin(), posting.end());
    std::printf(
        "%d asynchronous calls in flight: median %.1f ms (%.0f calls/s), best %.1f ms, worst %.1f "
        "ms;\n"
        "  call() itself took %.2f us per call (median of 5 rounds)\n",
        inflight, ms[2], inflight / ms[2] * 1000, ms[0], ms[4], posting[2]);
  }
  {
    CommandTable table;
    register_command_groups(table);
    Router router(std::move(table), context, {.workers = workers});
    int index_calls = std::min(calls, 2000);
    one_at_a_time(router, "brief_status", "{}", 50);
    report("brief_status (opens the index, reads a row)",
           one_at_a_time(router, "brief_status", "{}", index_calls));
    report("set_brief (opens the index, writes a row)",
           one_at_a_time(router, "set_brief", R"({"on": true})", index_calls));
  }
  return 0;
}
