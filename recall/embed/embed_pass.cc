// The catch-up pass that keeps `vectors` and `vectored` in step with the
// stored turns.
#include <map>

#include "base/sqlite/wal_limit.h"
#include "base/text/utf8.h"
#include "index/turn_reading.h"
#include "recall/embed/done_mark.h"
#include "recall/embed/semantic.h"
#include "recall/embed/wordpiece.h"
#include "recall/text/machine_text.h"

namespace vorn {

namespace {

std::map<int64_t, int64_t> stored_digests(Db& db, std::string_view session_id) {
  std::map<int64_t, int64_t> out;
  Stmt st = db.prepare("SELECT ord, digest FROM vectors WHERE session_id = ?1 AND win = 0");
  st.bind(1, session_id);
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) out[st.int64(0)] = st.int64(1);
  // A failed read means no turn counts as unchanged.
  if (rc != SQLITE_DONE) out.clear();
  return out;
}

// One turn's new rows, waiting to be written.
struct TurnUpdate {
  int64_t ord = 0;
  int64_t digest = 0;
  std::vector<EmbeddingVector> vectors;
};

enum class Flush { WRITTEN, CHANGED, FAILED, NO_LOCK };

// Writes a slice of turns in one short transaction, after checking under the
// write lock that the conversation still has the turns they were made from
// (`mark`, its version read before them). With `done`, also drops the rows of
// turns past the end and records the conversation as done at `mark`.
Flush write_slice(Db& db, std::string_view session_id, const DoneMark& mark,
                  std::vector<TurnUpdate>& slice, std::optional<int64_t> turn_count, bool done,
                  EmbedPassStats& stats) {
  WriteTxn txn(db);
  if (!txn.ok()) return Flush::NO_LOCK;
  if (current_done_mark(db, session_id) != mark) return Flush::CHANGED;
  Stmt del = db.prepare("DELETE FROM vectors WHERE session_id = ?1 AND ord = ?2");
  Stmt ins = db.prepare(
      "INSERT OR REPLACE INTO vectors (session_id, ord, win, digest, vec) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  size_t turns = 0, windows = 0;
  // A failed delete or insert leaves that row as it was; the rest goes on.
  for (const TurnUpdate& u : slice) {
    del.reset();
    del.bind(1, session_id).bind(2, u.ord);
    del.run();
    for (size_t w = 0; w < u.vectors.size(); w++) {
      ins.reset();
      ins.bind(1, session_id)
          .bind(2, u.ord)
          .bind(3, static_cast<int64_t>(w))
          .bind(4, u.digest)
          .bind_blob(5, u.vectors[w].data(), u.vectors[w].size());
      if (ins.run()) windows++;
    }
    if (!u.vectors.empty()) turns++;
  }
  if (turn_count) {
    Stmt tail = db.prepare("DELETE FROM vectors WHERE session_id = ?1 AND ord >= ?2");
    tail.bind(1, session_id).bind(2, *turn_count);
    tail.run();
  }
  if (done) write_done_mark(db, session_id, mark);
  if (!txn.commit()) return Flush::FAILED;
  slice.clear();
  stats.turns += turns;
  stats.windows += windows;
  if (done) stats.sessions++;
  return Flush::WRITTEN;
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

EmbedPassStats run_embed_pass(Db& db, const EmbeddingModel& model,
                              const EmbedPassOptions& options) {
  EmbedPassStats stats;
  std::function<int64_t()> clock = options.clock ? options.clock : steady_ms;
  const int64_t started = clock();
  // "At least the budget's whole seconds have passed" is the same test in ms.
  auto out_of_time = [&] { return clock() - started >= options.budget.count(); };
  const size_t slice_turns = std::max<size_t>(1, options.slice_turns);

  std::optional<std::vector<std::string>> sessions = sessions_not_done(db);
  if (!sessions) return stats;

  for (const std::string& id : *sessions) {
    // A conversation whose turns cannot be read now is left for a later pass.
    std::optional<int64_t> version = rows_version(db, id);
    if (!version) continue;
    std::optional<std::vector<TurnText>> texts = session_turn_texts(db, id);
    if (!texts || texts->empty()) continue;
    const DoneMark mark{turns_fingerprint(texts->size(), texts->back().rowid), *version};
    std::map<int64_t, int64_t> digests = stored_digests(db, id);

    std::vector<TurnUpdate> slice;
    bool abandoned = false;
    for (size_t ord = 0; ord < texts->size(); ord++) {
      if (out_of_time()) {
        stats.cut_short = true;
        break;
      }
      const std::string& body = (*texts)[ord].body;
      int64_t digest = static_cast<int64_t>(turn_digest(body));
      auto known = digests.find(static_cast<int64_t>(ord));
      if (known != digests.end() && known->second == digest) continue;
      slice.push_back({static_cast<int64_t>(ord), digest, embed_turn(model, body)});
      if (slice.size() < slice_turns) continue;
      Flush f = write_slice(db, id, mark, slice, std::nullopt, false, stats);
      if (f == Flush::NO_LOCK) return stats;
      if (f != Flush::WRITTEN) {
        abandoned = true;
        break;
      }
    }
    if (abandoned) continue;
    Flush f = write_slice(db, id, mark, slice, static_cast<int64_t>(texts->size()),
                          !stats.cut_short, stats);
    if (f == Flush::NO_LOCK || stats.cut_short) return stats;
  }
  return stats;
}

}  // namespace

std::vector<EmbeddingVector> embed_turn(const EmbeddingModel& model, std::string_view text) {
  std::vector<EmbeddingVector> out;
  if (char_count(text) < EMBED_MIN_TURN_CHARS || is_machine_text(text)) return out;
  std::vector<uint32_t> ids = wordpiece_encode(text, EMBED_WINDOW_TOKENS * EMBED_MAX_WINDOWS);
  std::span<const uint32_t> all(ids);
  for (size_t w = 0; w < EMBED_MAX_WINDOWS; w++) {
    size_t from = w * EMBED_WINDOW_TOKENS;
    if (from >= all.size()) break;
    std::span<const uint32_t> window =
        all.subspan(from, std::min(EMBED_WINDOW_TOKENS, all.size() - from));
    if (std::optional<std::vector<float>> v = embed_window(model, window))
      out.push_back(quantize_embedding(*v));
  }
  return out;
}

EmbedPassStats embed_pass(Db& db, const EmbeddingModel& model, const EmbedPassOptions& options) {
  int64_t log_before = wal_file_bytes(db);
  EmbedPassStats stats = run_embed_pass(db, model, options);
  // A catch-up of many turns while a server searched may leave a large log.
  if (stats.windows > 0 || log_before > kWalLimitBytes) wal_shrink(db, wal_limit_after(log_before));
  return stats;
}

}  // namespace vorn
