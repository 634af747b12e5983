#include "base/standing_workers.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace vorn {

struct BackgroundWork::Job {
  std::function<void(size_t)> owned;  // the parts of background work
  const std::function<void(size_t)>* part = nullptr;
  size_t parts = 0;
  std::atomic<size_t> next{0};      // the next part to hand out
  std::atomic<size_t> finished{0};  // parts run to their end
  std::atomic<bool> stopped{false};
  // Under the pool's lock: standing threads still to join, and those on it.
  size_t seats = 0;
  size_t riders = 0;
};

namespace {

using Job = BackgroundWork::Job;

size_t processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The threads, and the work waiting for them. Never destroyed: a thread may
// still sleep on it while the process exits.
class Pool {
 public:
  static Pool& shared() {
    static Pool* pool = new Pool;
    return *pool;
  }

  // Puts the job up for at most `helpers` threads, starting threads when
  // too few are asleep.
  void offer(const std::shared_ptr<Job>& job, size_t helpers) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      job->seats = helpers;
      jobs_.push_back(job);
      start(threads_ + (helpers > idle_ ? helpers - idle_ : 0));
    }
    for (size_t i = 0; i < helpers; i++) work_.notify_one();
  }

  void keep(size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    start(n);
  }

  // No more threads join the job.
  void withdraw(const std::shared_ptr<Job>& job) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find(jobs_.begin(), jobs_.end(), job);
    if (it != jobs_.end()) jobs_.erase(it);
  }

  // Hands out the job's parts to the calling thread until none is left.
  void take_parts(Job& job) {
    for (;;) {
      if (job.stopped.load(std::memory_order_acquire)) return;
      size_t p = job.next.fetch_add(1, std::memory_order_relaxed);
      if (p >= job.parts) return;
      (*job.part)(p);
      finished_one(job);
    }
  }

  void finished_one(Job& job) {
    if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job.parts) {
      std::lock_guard<std::mutex> lock(mu_);
      done_.notify_all();
    }
  }

  void wait_finished(const Job& job) {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [&] { return job.finished.load(std::memory_order_acquire) == job.parts; });
  }

  void wait_riders(const Job& job) {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [&] { return job.riders == 0; });
  }

  size_t threads() {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
  }

 private:
  Pool() = default;

  // Under the lock: threads started until there are `n`, at most as many
  // as the process has processors. One that cannot be made leaves its parts
  // to the callers.
  void start(size_t n) {
    const size_t most = std::max<size_t>(1, std::min<size_t>(processors(), 64));
    while (threads_ < std::min(n, most)) {
      try {
        std::thread([this] { serve(); }).detach();
        threads_++;
        idle_++;
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      work_.wait(lock, [&] { return !jobs_.empty(); });
      std::shared_ptr<Job> job = jobs_.front();
      if (--job->seats == 0) jobs_.pop_front();
      job->riders++;
      idle_--;
      lock.unlock();
      take_parts(*job);
      lock.lock();
      idle_++;
      if (--job->riders == 0) done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable work_;  // the threads sleep here
  std::condition_variable done_;  // the callers sleep here
  std::deque<std::shared_ptr<Job>> jobs_;
  size_t threads_ = 0;
  size_t idle_ = 0;  // started and not on a job: asleep, or about to be
};

}  // namespace

size_t spare_processors() {
  const size_t cpus = processors();
  // "0.52 0.58 0.59 3/812 12345": the fourth field counts the tasks
  // runnable now, then all of them.
  char text[128];
  ssize_t n = -1;
  int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
  }
  if (n <= 0) return cpus - 1;
  text[n] = '\0';
  const char* at = text;
  for (int field = 0; field < 3 && at; field++) {
    at = std::strchr(at, ' ');
    if (at) at++;
  }
  if (!at) return cpus - 1;
  char* end = nullptr;
  unsigned long runnable = std::strtoul(at, &end, 10);
  if (end == at || *end != '/') return cpus - 1;
  return runnable >= cpus ? 0 : cpus - runnable;
}

ProcessorTicks processor_ticks(std::string_view proc_stat,
                               const std::function<bool(size_t)>& mine) {
  // "cpu3 user nice system idle iowait irq softirq steal guest guest_nice":
  // the first eight make the total (guest time is counted in user time).
  ProcessorTicks ticks;
  while (!proc_stat.empty()) {
    size_t end = proc_stat.find('\n');
    std::string_view line = proc_stat.substr(0, end);
    proc_stat.remove_prefix(end == std::string_view::npos ? proc_stat.size() : end + 1);
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::string text(line.substr(3));
    char* at = text.data();
    unsigned long cpu = std::strtoul(at, &at, 10);
    if (!mine(cpu)) continue;
    uint64_t field[8] = {};
    int read = 0;
    for (; read < 8; read++) {
      char* end_of = nullptr;
      field[read] = std::strtoull(at, &end_of, 10);
      if (end_of == at) break;
      at = end_of;
    }
    if (read < 5) continue;
    ticks.processors++;
    for (int f = 0; f < read; f++) ticks.total += field[f];
    ticks.free += field[1] + field[3] + field[4];  // nice, idle, iowait
  }
  return ticks;
}

ProcessorTimes processor_times() {
  ProcessorTimes t;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  t.wall_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) == 0)
    t.own_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  cpu_set_t set;
  CPU_ZERO(&set);
  const bool masked = sched_getaffinity(0, sizeof set, &set) == 0;
  std::string text;
  int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return t;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  t.ticks = processor_ticks(text, [&](size_t cpu) {
    return !masked || (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set));
  });
  return t;
}

std::optional<size_t> processors_free_between(const ProcessorTimes& before,
                                              const ProcessorTimes& after) {
  const ProcessorTicks &a = before.ticks, &b = after.ticks;
  if (a.processors == 0 || a.processors != b.processors || b.total < a.total || b.free < a.free ||
      after.wall_ns <= before.wall_ns)
    return std::nullopt;
  // The ticks that passed on each processor; too few say nothing.
  const double span = static_cast<double>(b.total - a.total) / static_cast<double>(a.processors);
  if (span < 5) return std::nullopt;
  const double free = static_cast<double>(b.free - a.free) / span +
                      static_cast<double>(std::max<int64_t>(0, after.own_ns - before.own_ns)) /
                          static_cast<double>(after.wall_ns - before.wall_ns);
  return std::min(a.processors, static_cast<size_t>(std::max(0.0, free + 0.5)));
}

void run_side_by_side(size_t parts, size_t helpers, const std::function<void(size_t)>& part) {
  helpers = std::min(helpers, parts > 0 ? parts - 1 : 0);
  if (helpers == 0) {
    for (size_t p = 0; p < parts; p++) part(p);
    return;
  }
  Pool& pool = Pool::shared();
  auto job = std::make_shared<Job>();
  job->part = &part;
  job->parts = parts;
  job->next.store(1, std::memory_order_relaxed);  // part 0 is the caller's
  pool.offer(job, helpers);
  part(0);
  pool.finished_one(*job);
  pool.take_parts(*job);
  pool.withdraw(job);
  pool.wait_finished(*job);
}

BackgroundWork::BackgroundWork(size_t parts, size_t helpers, std::function<void(size_t)> part)
    : job_(std::make_shared<Job>()) {
  job_->owned = std::move(part);
  job_->part = &job_->owned;
  job_->parts = parts;
  helpers = std::min(helpers, parts);
  if (helpers > 0) Pool::shared().offer(job_, helpers);
}

BackgroundWork::~BackgroundWork() {
  stop();
  Pool::shared().wait_riders(*job_);
}

void BackgroundWork::finish() {
  Pool& pool = Pool::shared();
  pool.take_parts(*job_);
  pool.withdraw(job_);
  if (!job_->stopped.load(std::memory_order_acquire)) pool.wait_finished(*job_);
  pool.wait_riders(*job_);
}

void BackgroundWork::stop() {
  job_->stopped.store(true, std::memory_order_release);
  Pool::shared().withdraw(job_);
}

void start_standing_threads(size_t n) { Pool::shared().keep(n); }

size_t standing_threads() { return Pool::shared().threads(); }

}  // namespace vorn
