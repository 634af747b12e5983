#include "index/usage_counts.h"

#include "base/clock.h"
#include "index/settings.h"

namespace vorn {

void count_event(Db& db, std::string_view name, std::string_view detail, int64_t count) {
  std::optional<std::string> on = settings_get(db, "telemetry.enabled");
  if (!on || *on != "yes") return;
  Stmt st = db.prepare("INSERT INTO counted (name, detail, count, at) VALUES (?1, ?2, ?3, ?4)");
  st.bind(1, name).bind(2, detail).bind(3, count).bind(4, now_ms());
  st.run();
}

}  // namespace vorn
