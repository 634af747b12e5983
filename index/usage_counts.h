// Anonymous usage counters: one `counted` row per event, written only after
// the person switched counting on (the setting `telemetry.enabled` is exactly
// "yes"); until then nothing is recorded. Uploading the rows belongs to the
// application.
//
// The events are a closed set: a UsageEvent can only be made by the functions
// below, whose names and details are fixed literals of this file, so no
// caller can put text of its own (let alone conversation text) into a row.
// Never raises; a failed read or insert is ignored. A connection belongs to
// one thread; nothing here keeps state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

class UsageEvent {
 public:
  // Vorn was opened (the usage-limit monitor, once when it starts).
  static UsageEvent opened();
  // Setup reached a step: exactly one of kSetupSteps (byte for byte); none
  // for any other text.
  static std::optional<UsageEvent> setup(std::string_view step);
  // Setup was finished.
  static UsageEvent ready();
  // A conversation was handed over: to a file ("file") or to the clipboard.
  static UsageEvent handed_over(bool to_file);
  // A project memory was taken: asked for by an assistant ("assistant") or
  // taken by the person ("person").
  static UsageEvent memory_taken(bool by_assistant);
  // An assistant was connected to Vorn.
  static UsageEvent connected();
  // How many conversations the index holds (negative counts as 0).
  static UsageEvent indexed(int64_t conversations);
  // An agent stopped at its usage limit after this many active minutes
  // (negative counts as 0).
  static UsageEvent assistant_stopped(int64_t minutes);

  std::string_view name() const { return name_; }
  std::string_view detail() const { return detail_; }
  int64_t count() const { return count_; }

 private:
  UsageEvent(const char* name, const char* detail, int64_t count)
      : name_(name), detail_(detail), count_(count) {}
  const char* name_;
  const char* detail_;
  int64_t count_;
};

// The setup steps, in the order they are compared.
inline constexpr std::array<std::string_view, 7> kSetupSteps = {
    "signin", "sources", "pill", "handover", "notifications", "browse", "discover"};

// Every kind of event, with the sentence that tells the person what is sent,
// in the order the Settings list shows them.
struct UsageEventKind {
  std::string_view name;
  std::string_view description;
};
const std::array<UsageEventKind, 8>& usage_event_kinds();

// True when `telemetry.enabled` is exactly "yes"; a failed read is off.
bool counting_enabled(Db& db);

// Records the event at now_ms() when counting is on; nothing otherwise.
// False when the setting could not be read or the row not written.
bool count_event(Db& db, const UsageEvent& event);

// Empties the queue of counted events; false when the delete failed.
bool clear_counted_events(Db& db);

// One queued row as it is read back for sending.
struct CountedRow {
  int64_t id = 0;
  std::string name;
  std::string detail;
  int64_t count = 0;
  int64_t at = 0;  // Unix milliseconds
};

// Reads a result row of columns id, name, detail, count, at (in that order);
// none when a column has another type than the table declares.
std::optional<CountedRow> map_counted_row(const Stmt& row);

// The oldest queued rows (by `at`, then `id`), at most `limit`; rows that do
// not read are skipped, and a query that fails gives none.
std::vector<CountedRow> queued_counted_rows(Db& db, int64_t limit);

// Removes one sent row; false when the delete failed.
bool delete_counted_row(Db& db, int64_t id);

}  // namespace vorn
