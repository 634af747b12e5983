// vorn-dev walls: the burn meter (usage-limit stops per assistant) and the
// newest stop not reported yet, which this then records as reported, as the
// usage-limit monitor does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "index/sources.h"
#include "recall/limits/burn.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/reading/existing_index.h"

namespace vorn::dev {
namespace {

// Milliseconds in a day: 24 × 60 × 60 × 1000.
constexpr int64_t kDayMs = 86'400'000;

int run_walls(const std::vector<std::string>& args) {
  // `--days` defaults to 7. strtol rejects text with no digits (end stays at the start) and text
  // with trailing characters, so "7x" fails because end points at 'x'.
  std::string days_text = flag_value(args, "--days", "7");
  char* end = nullptr;
  long days = std::strtol(days_text.c_str(), &end, 10);
  // The range 0..100000 keeps days × kDayMs (at most 8.64e12) far inside int64.
  if (end == days_text.c_str() || *end != '\0' || days < 0 || days > 100000)
    return fail("--days takes a whole number of days");
  std::expected<Db, std::string> db = open_existing_index();
  if (!db) return fail(db.error());

  // Each distinct source named by limit_markers is kept once, in first-seen order.
  std::vector<std::string> sources;
  for (const LimitMarker& m : limit_markers)
    if (std::find(sources.begin(), sources.end(), m.source) == sources.end())
      sources.emplace_back(m.source);
  // The cutoff is now minus the window; for the default 7 days that is now − 604,800,000 ms.
  std::vector<BurnReading> readings = burn_readings(*db, sources, now_ms() - days * kDayMs);

  std::printf("burn meter, last %ld days:\n", days);
  // With no readings, one line says so.
  if (readings.empty()) std::printf("  no usage-limit stops\n");
  for (const BurnReading& r : readings)
    std::printf("  %s: %u %s, median %u active minutes before a stop\n", r.label.c_str(), r.walls,
                r.walls == 1 ? "stop" : "stops", r.median_minutes);

  // With no wall found, the command still succeeds and prints "none".
  std::optional<WallSession> wall = newest_wall_session(*db);
  if (!wall) {
    std::printf("newest unreported wall: none\n");
    return 0;
  }
  // The source is printed as a label, falling back to the id.
  std::printf("newest unreported wall: %s (%s)\n  title: %s\n  project: %s\n",
              wall->session_id.c_str(), source_label_or_id(wall->source).c_str(),
              wall->title.c_str(), wall->project_path.c_str());
  return 0;
}

const bool registered = register_command(
    {"walls", "walls [--days N]",
     "print the burn meter and the newest unreported usage-limit stop (then marks it reported)",
     run_walls});

}  // namespace
}  // namespace vorn::dev
