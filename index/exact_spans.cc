#include "index/exact_spans.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace vorn {

namespace {

// Spans found exact (see exact_ranges) while the file stays as it was: no
// commit since by any connection, no change by this one. Counting a span's
// rows takes as long as the conversation is long, and a reader often asks
// twice of one conversation in one transaction (its turn, then its stamp).
struct ExactSpans {
  uint32_t version = 0;
  int64_t changes = -1;
  std::unordered_map<std::string, std::pair<Span, Ranges>> found;
};

constexpr size_t kExactSpansKept = 4096;

// Where the connection keeps them (Db::client_data).
const char kExactSpansKey = 0;

// The file's state as this connection sees it, inside a transaction only:
// outside one, every statement may see another state.
std::optional<std::pair<uint32_t, int64_t>> file_state(Db& db) {
  if (!db.in_transaction()) return std::nullopt;
  unsigned int version = 0;
  if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
    return std::nullopt;
  return std::pair<uint32_t, int64_t>{version, db.total_changes()};
}

bool same_span(const Span& a, const Span& b) {
  return a.first_row == b.first_row && a.last_row == b.last_row && a.turns == b.turns;
}

}  // namespace

std::optional<Ranges> exact_ranges(Db& db, std::string_view session_id, const Span& span) {
  if (span.turns <= 0) return std::nullopt;
  std::optional<std::pair<uint32_t, int64_t>> state = file_state(db);
  ExactSpans* known = static_cast<ExactSpans*>(db.client_data(&kExactSpansKey).get());
  if (state && known && known->version == state->first && known->changes == state->second) {
    auto it = known->found.find(std::string(session_id));
    if (it != known->found.end() && same_span(it->second.first, span)) return it->second.second;
  }
  Ranges ranges = turn_ranges(db, session_id, span);
  int64_t places = 0;
  for (const auto& [a, b] : ranges) places += b - a + 1;
  if (places != span.turns) return std::nullopt;
  Stmt count = db.prepare("SELECT count(*) FROM messages_docsize WHERE id BETWEEN ?1 AND ?2");
  if (!count.valid()) return std::nullopt;
  int64_t rows = 0;
  for (const auto& [a, b] : ranges) {
    count.reset();
    count.bind(1, a).bind(2, b);
    if (!count.next()) return std::nullopt;
    rows += count.int64(0);
  }
  if (rows != span.turns) return std::nullopt;
  if (state) {
    std::shared_ptr<void>& slot = db.client_data(&kExactSpansKey);
    if (!slot) slot = std::make_shared<ExactSpans>();
    ExactSpans& kept = *static_cast<ExactSpans*>(slot.get());
    if (kept.version != state->first || kept.changes != state->second) {
      kept.found.clear();
      kept.version = state->first;
      kept.changes = state->second;
    }
    if (kept.found.size() < kExactSpansKept)
      kept.found.insert_or_assign(std::string(session_id), std::pair<Span, Ranges>{span, ranges});
  }
  return ranges;
}

}  // namespace vorn
