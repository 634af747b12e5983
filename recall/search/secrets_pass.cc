#include "recall/search/secrets_pass.h"

#include <optional>
#include <string>
#include <vector>

#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turns_stamp.h"
#include "recall/search/outbound_turns.h"
#include "recall/search/secrets_record.h"

namespace vorn {

namespace {

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Conversations whose record is missing, of other turns (its stamp not
// theirs now) or without the turns' cuts, newest first.
std::optional<std::vector<std::string>> unrecorded(Db& db) {
  Stmt st = db.prepare(
      "SELECT t.session_id, t.first_row, t.last_row, t.turns, coalesce(r.removal, 0), "
      "d.session_id IS NOT NULL AND d.cuts IS NOT NULL, d.first_row, d.last_row, d.turns, d.rewritten, "
      "coalesce(v.version, 0), coalesce(v.changed, 0), d.version, d.changed "
      "FROM turn_spans t "
      "LEFT JOIN sessions s ON s.session_id = t.session_id "
      "LEFT JOIN secret_digests d ON d.session_id = t.session_id "
      "LEFT JOIN rewritten_sessions r ON r.session_id = t.session_id "
      "LEFT JOIN turn_versions v ON v.session_id = t.session_id "
      "ORDER BY COALESCE(s.ended_at, 0) DESC, t.session_id");
  std::vector<std::string> out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (st.column_type(0) != SQLITE_TEXT) continue;
    TurnsStamp now{st.int64(1), st.int64(2), st.int64(3), st.int64(4),
                   TurnVersion{st.int64(10), st.int64(11)}};
    TurnsStamp recorded{st.int64(6), st.int64(7), st.int64(8), st.int64(9),
                        TurnVersion{st.int64(12), st.int64(13)}};
    if (st.int64(5) == 0 || !(recorded == now)) out.push_back(st.text(0));
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

// The conversation's record at its current turns, read in one state of the
// index and gated whole as get_conversation gates it; none when its turns
// cannot be stamped or read, or it is recorded already.
std::optional<SecretsRecord> make_record(Db& db, const std::string& id, SecretsPassStats& stats) {
  ReadTxn txn(db);
  std::optional<TurnsStamp> stamp = session_turns_stamp(db, id);
  if (!stamp) return std::nullopt;
  std::optional<SecretsRecord> old = read_secrets_record(db, id);
  if (old && old->cuts && old->stamp == *stamp) return std::nullopt;
  std::vector<Turn> turns = session_messages(db, id);
  if (static_cast<int64_t>(turns.size()) != stamp->turns) return std::nullopt;
  std::optional<SecretsRecord> record = record_of_turns(turns, *stamp);
  if (!record) return std::nullopt;
  for (const Turn& t : turns) stats.bytes += t.role.size() + t.body.size() + 4;
  stats.whole++;
  return record;
}

}  // namespace

SecretsPassStats record_secrets_pass(Db& db, const SecretsPassOptions& options) {
  SecretsPassStats stats;
  if (!db.has_extension) return stats;
  std::function<int64_t()> clock = options.clock ? options.clock : steady_ms;
  const int64_t started = clock();
  std::optional<std::vector<std::string>> ids = unrecorded(db);
  if (!ids) return stats;
  for (const std::string& id : *ids) {
    if (clock() - started >= options.budget.count()) {
      stats.cut_short = true;
      break;
    }
    std::optional<SecretsRecord> record = make_record(db, id, stats);
    if (!record) continue;
    WriteTxn txn(db);
    if (!txn.ok()) break;
    // Turns changed since they were searched: left for the next pass.
    if (session_turns_stamp(db, id) != record->stamp) continue;
    if (write_secrets_record(db, id, *record) && txn.commit()) stats.recorded++;
  }
  // The records of conversations no longer in the index.
  Stmt gone = db.prepare(
      "SELECT 1 FROM secret_digests WHERE session_id NOT IN (SELECT session_id FROM turn_spans) "
      "LIMIT 1");
  if (gone.next()) {
    gone = Stmt();
    db.exec("DELETE FROM secret_digests WHERE session_id NOT IN "
            "(SELECT session_id FROM turn_spans)");
  }
  return stats;
}

}  // namespace vorn
