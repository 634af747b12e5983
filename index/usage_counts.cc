/*
 * Makes the usage events that may be counted and lists each kind with its describing text. It also
 * keeps the `counted` table: an event is stored only while the setting telemetry.enabled is "yes",
 * and queued rows are read back oldest first in bounded batches, then deleted one by one by id or
 * cleared together.
 */
#include "index/usage_counts.h"

#include "base/clock.h"
#include "index/settings.h"

namespace vorn {

UsageEvent UsageEvent::opened() { return {"opened", "", 0}; }

// A step is recognised by its index in kSetupSteps, and the literal at that same index is stored,
// so a step outside the list yields no event.
std::optional<UsageEvent> UsageEvent::setup(std::string_view step) {
  // The stored detail is the table's own literal, never the caller's text.
  static constexpr const char* kLiterals[] = {"signin", "sources", "pill",    "handover",
                                              "notifications", "browse", "discover"};
  static_assert(std::size(kLiterals) == kSetupSteps.size());
  for (size_t i = 0; i < kSetupSteps.size(); i++)
    if (step == kSetupSteps[i]) return UsageEvent("setup", kLiterals[i], 0);
  return std::nullopt;
}

UsageEvent UsageEvent::ready() { return {"ready", "", 0}; }

UsageEvent UsageEvent::handed_over(bool to_file) {
  return {"handed_over", to_file ? "file" : "clipboard", 0};
}

UsageEvent UsageEvent::memory_taken(bool by_assistant) {
  return {"memory_taken", by_assistant ? "assistant" : "person", 0};
}

UsageEvent UsageEvent::connected() { return {"connected", "", 0}; }

// Negative counts are stored as 0, e.g. indexed(-3) gives count 0; minutes below zero are treated
// the same way.
UsageEvent UsageEvent::indexed(int64_t conversations) {
  return {"indexed", "", conversations < 0 ? 0 : conversations};
}

UsageEvent UsageEvent::assistant_stopped(int64_t minutes) {
  return {"assistant_stopped", "", minutes < 0 ? 0 : minutes};
}

// Built once on first call and returned by reference, with one entry for each event name made
// above.
const std::array<UsageEventKind, 8>& usage_event_kinds() {
  static const std::array<UsageEventKind, 8> kinds = {{
      {"opened", "Vorn was opened."},
      {"setup",
       "Setup reached a step, by name: signin, sources, pill, handover, notifications, browse or "
       "discover."},
      {"ready", "Setup was finished."},
      {"handed_over",
       "A conversation was handed over, and whether it went to a file or to the clipboard."},
      {"memory_taken",
       "A project memory was taken, and whether you took it or an assistant asked for it."},
      {"connected", "An assistant was connected to Vorn."},
      {"indexed", "How many conversations are indexed, as a number."},
      {"assistant_stopped",
       "An assistant you were using hit its own limit and stopped, and how many minutes it had "
       "been running. Which assistant is not sent, and neither is what you were working on."},
  }};
  return kinds;
}

bool counting_enabled(Db& db) {
  std::optional<std::string> on = settings_get(db, "telemetry.enabled");
  return on && *on == "yes";
}

// Reads the setting here rather than through counting_enabled, so that a failed read is told apart
// from an absent one. No row, or any value but "yes", means counting is off and reports success
// without storing; a step error gives false.
bool count_event(Db& db, const UsageEvent& event) {
  {
    Stmt on = db.prepare("SELECT value FROM settings WHERE key = ?1");
    on.bind(1, "telemetry.enabled");
    int rc = on.step();
    if (rc == SQLITE_DONE || (rc == SQLITE_ROW && on.text_view(0) != "yes")) return true;
    if (rc != SQLITE_ROW) return false;
  }
  Stmt st = db.prepare("INSERT INTO counted (name, detail, count, at) VALUES (?1, ?2, ?3, ?4)");
  st.bind(1, event.name()).bind(2, event.detail()).bind(3, event.count()).bind(4, now_ms());
  return st.run();
}

bool clear_counted_events(Db& db) {
  Stmt st = db.prepare("DELETE FROM counted");
  return st.run();
}

// A row whose columns have another storage type, e.g. a NULL detail, is rejected rather than read
// with defaults.
std::optional<CountedRow> map_counted_row(const Stmt& row) {
  if (row.column_type(0) != SQLITE_INTEGER || row.column_type(1) != SQLITE_TEXT ||
      row.column_type(2) != SQLITE_TEXT || row.column_type(3) != SQLITE_INTEGER ||
      row.column_type(4) != SQLITE_INTEGER)
    return std::nullopt;
  return CountedRow{row.int64(0), row.text(1), row.text(2), row.int64(3), row.int64(4)};
}

// Ordered by `at`, with id breaking ties. A row that fails mapping is skipped, so fewer than
// `limit` rows may come back; a failed prepare gives an empty list.
std::vector<CountedRow> queued_counted_rows(Db& db, int64_t limit) {
  std::vector<CountedRow> rows;
  Stmt st = db.prepare("SELECT id, name, detail, count, at FROM counted ORDER BY at, id LIMIT ?1");
  if (!st.valid()) return rows;
  st.bind(1, limit);
  while (st.next())
    if (std::optional<CountedRow> row = map_counted_row(st)) rows.push_back(std::move(*row));
  return rows;
}

bool delete_counted_row(Db& db, int64_t id) {
  Stmt st = db.prepare("DELETE FROM counted WHERE id = ?1");
  st.bind(1, id);
  return st.run();
}

}  // namespace vorn
