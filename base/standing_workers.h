// Parts of work run side by side on threads kept for the life of the process,
// started when first wanted and asleep between pieces of work, rather than
// on threads made for each piece: making a thread and touching its stack
// cost a short search more than the half of the work it took.
//
// How many threads take part is decided when the work starts: at most as
// many as the machine has processors free at that moment (spare_processors),
// so that on a busy machine the work is not spread over threads that would
// wait for processors behind other programs. The parts are handed out one at
// a time to whichever thread asks next, so a thread that gets no processor
// holds up only the part it took. No thread waits by spinning: a worker
// sleeps until there is work, and a caller until its parts are done.
//
// Thread-safe: any thread may start work, also from inside a part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vorn {

// The processors this process may run on (its affinity mask) less the tasks
// runnable on the machine now, the calling thread among them; 0 when none is
// free. From /proc/loadavg's count of runnable tasks; without it, the
// processors less one.
size_t spare_processors();

// Processor time in clock ticks summed over some processors: all of it, and
// the part they were free to give (idle, waiting for the disk, or running
// tasks of a lower priority, which give way at once).
struct ProcessorTicks {
  uint64_t free = 0;
  uint64_t total = 0;
  size_t processors = 0;
};
// The ticks of the processors listed in `proc_stat` (the form of /proc/stat)
// whose number `mine` accepts.
ProcessorTicks processor_ticks(std::string_view proc_stat,
                               const std::function<bool(size_t)>& mine);

// The ticks of the processors this process may run on (its affinity mask),
// and this process's own processor time, now.
struct ProcessorTimes {
  ProcessorTicks ticks;
  int64_t own_ns = 0;   // this process's processor time
  int64_t wall_ns = 0;  // the monotonic clock
};
ProcessorTimes processor_times();

// How many of this process's processors were free between two readings: the
// time they were free to give, and the time this process itself took (its
// threads are those about to take the next work), in processors, rounded.
// None when the readings are too close to tell (a few ticks) or unreadable.
std::optional<size_t> processors_free_between(const ProcessorTimes& before,
                                              const ProcessorTimes& after);

// Runs part(0) .. part(parts - 1), each once, on the calling thread and at
// most `helpers` standing threads, and returns when every part is done. Part
// 0 runs on the calling thread (it may use what only that thread may use);
// a part no standing thread takes is run by the caller too: the work is only
// slower, never left undone.
void run_side_by_side(size_t parts, size_t helpers, const std::function<void(size_t)>& part);

// Work left to at most `helpers` standing threads while the caller goes on
// (parts reading ahead what the caller will need, or tidying up after it).
// Parts not yet begun when stop() is called are never begun; finish() runs
// those not yet begun on the caller's thread and waits for the rest. The
// destructor stops the work and waits for the parts under way, after which
// `part` is no longer called.
class BackgroundWork {
 public:
  BackgroundWork(size_t parts, size_t helpers, std::function<void(size_t)> part);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  void stop();
  void finish();

  struct Job;

 private:
  std::shared_ptr<Job> job_;
};

// Starts standing threads until the process has at least `n` (at most as
// many as it has processors), so that work offered soon after finds them
// asleep rather than waits for them to be made.
void start_standing_threads(size_t n);

// Tests: how many standing threads the process has started.
size_t standing_threads();

}  // namespace vorn
