/*
 * Reads a conversation's stored turns from `messages`, preferring the rowid ranges its span places
 * over a scan by session id. Every reader here except turn_row_ranges follows the same path. It
 * reads the span and answers empty at once for zero turns. Otherwise it walks the span's ranges
 * with over_ranges and keeps the result only when the row count matches the span's. When there is
 * no span, a file that keeps spans answers empty unless the conversation's row claims turns. Every
 * remaining case falls to the scan, so a stale span costs speed but never turns.
 */
#include "index/turn_reading.h"

#include <optional>

#include "index/exact_spans.h"
#include "index/turn_spans.h"

namespace vorn {

namespace {

// A failed step throws away the rows already read and gives an empty list. A caller therefore
// cannot tell a failure from a conversation without turns.
std::vector<Turn> read_turns(Stmt& st) {
  std::vector<Turn> out;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) out.push_back(Turn{st.text(0), st.text(1)});
  if (rc != SQLITE_DONE) return {};
  return out;
}

std::vector<Turn> scan_turns(Db& db, std::string_view session_id) {
  // Ordering by rowid matches the ranged reads, so both paths give each turn the same position.
  Stmt st = db.prepare("SELECT role, body FROM messages WHERE session_id = ?1 ORDER BY rowid");
  st.bind(1, session_id);
  return read_turns(st);
}

// The turns stored for the conversation (span `old`), when they can be read
// whole; none otherwise.
std::optional<std::vector<Turn>> stored_turns(Db& db, std::string_view session_id,
                                              const Span& old) {
  std::vector<Turn> out;
  // turn_ranges may return the span's whole range, which can hold other conversations' rows; the
  // session_id condition (?3) drops those.
  bool ok = over_ranges(
      db, "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
          "ORDER BY rowid",
      session_id, turn_ranges(db, session_id, old), false, [&](Stmt& st) {
        out.push_back(Turn{st.text(0), st.text(1)});
        return true;
      });
  // Any shortfall or excess against the span's count means the span no longer describes the rows,
  // so the caller falls back to the full scan.
  if (!ok || static_cast<int64_t>(out.size()) != old.turns) return std::nullopt;
  return out;
}

}  // namespace

std::vector<Turn> session_messages(Db& db, std::string_view session_id) {
  if (std::optional<Span> span = read_span(db, session_id)) {
    // A span of zero turns is taken at its word: there is no read at all.
    if (span->turns == 0) return {};
    if (std::optional<std::vector<Turn>> turns = stored_turns(db, session_id, *span))
      return std::move(*turns);
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return {};
  }
  // Reached without a span table, with a stale span, or with a claiming row.
  return scan_turns(db, session_id);
}

std::optional<Turn> session_turn(Db& db, std::string_view session_id, int64_t ord) {
  if (ord < 0) return std::nullopt;
  if (std::optional<Span> span = read_span(db, session_id)) {
    // An ord at or past the span's count is not answered as "none" here. Rows added without
    // updating the span can only be found by the full read below.
    if (span->turns == 0 || ord >= span->turns) {
      // Past the span's turns: only a full read can say there is more.
    } else if (std::optional<Ranges> ranges = exact_ranges(db, session_id, *span)) {
      // Each range [a, b] holds b - a + 1 turns. With ranges (10,12),(20,24) and ord 4: 4 > 2, so
      // left becomes 1, and the read is rowid 21.
      int64_t left = ord;
      for (const auto& [a, b] : *ranges) {
        if (left > b - a) {
          left -= b - a + 1;
          continue;
        }
        Stmt st = db.prepare("SELECT session_id, role, body FROM messages WHERE rowid = ?1");
        st.bind(1, a + left);
        // The row must exist and belong to this conversation. A rowid taken over by another
        // conversation breaks out to the full read instead of returning a foreign turn.
        if (st.next() && st.column_type(0) == SQLITE_TEXT && st.text_view(0) == session_id)
          return Turn{st.text(1), st.text(2)};
        break;
      }
    }
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::nullopt;
  }
  // The fallback reads all turns and indexes them, so ord means the same position as in
  // session_messages.
  std::vector<Turn> turns = session_messages(db, session_id);
  if (static_cast<size_t>(ord) >= turns.size()) return std::nullopt;
  return std::move(turns[static_cast<size_t>(ord)]);
}

std::optional<std::vector<Turn>> session_turns_from(Db& db, std::string_view session_id,
                                                    int64_t from) {
  if (from < 0) return std::nullopt;
  if (std::optional<Span> span = read_span(db, session_id)) {
    // Unlike session_turn, a start at or past the span's count answers empty without a full read.
    if (span->turns == 0 || from >= span->turns) return std::vector<Turn>{};
    if (std::optional<Ranges> ranges = exact_ranges(db, session_id, *span)) {
      // The ranges past the first `from` places.
      Ranges rest;
      // Trims the first `from` turns off the ranges. With ranges (10,12),(20,24), 8 turns and from
      // 4: skip 4 > 2 drops the first range and leaves 1, so the result is (21,24) and any later
      // ranges whole.
      int64_t skip = from;
      for (auto [a, b] : *ranges) {
        if (skip > b - a) {
          skip -= b - a + 1;
          continue;
        }
        rest.emplace_back(a + skip, b);
        skip = 0;
      }
      std::vector<Turn> out;
      bool ok = over_ranges(
          db, "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
              "ORDER BY rowid",
          session_id, rest, false, [&](Stmt& st) {
            out.push_back(Turn{st.text(0), st.text(1)});
            return true;
          });
      // The rows read must be exactly the span's remaining turns, here 8 - 4 = 4; anything else
      // goes to the full read.
      if (ok && static_cast<int64_t>(out.size()) == span->turns - from) return out;
    }
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::vector<Turn>{};
  }
  std::vector<Turn> turns = session_messages(db, session_id);
  // A start past the scanned turns gives an empty list, not none; none is only returned for a
  // negative start.
  if (static_cast<size_t>(from) >= turns.size()) return std::vector<Turn>{};
  return std::vector<Turn>(turns.begin() + from, turns.end());
}

std::vector<std::pair<int64_t, int64_t>> turn_row_ranges(Db& db, std::string_view session_id,
                                                         int64_t first_row, int64_t last_row,
                                                         int64_t turns) {
  // Thin wrapper that builds a Span, so callers outside can get the ranges without the Span type.
  return turn_ranges(db, session_id, Span{first_row, last_row, turns});
}

std::vector<int64_t> session_rowids(Db& db, std::string_view session_id) {
  auto read = [](Stmt& st) {
    std::vector<int64_t> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(st.int64(0));
    // A step failure clears the partial list, so failure reads as "no rowids".
    if (rc != SQLITE_DONE) out.clear();
    return out;
  };
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return {};
    std::vector<int64_t> ids;
    bool ok = over_ranges(
        db, "SELECT rowid FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
            "ORDER BY rowid",
        session_id, turn_ranges(db, session_id, *span), false, [&](Stmt& st) {
          ids.push_back(st.int64(0));
          return true;
        });
    // The rowid count must equal the span's turns before the ranged result is trusted.
    if (ok && static_cast<int64_t>(ids.size()) == span->turns) return ids;
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return {};
  }
  Stmt st = db.prepare("SELECT rowid FROM messages WHERE session_id = ?1 ORDER BY rowid");
  st.bind(1, session_id);
  return read(st);
}

std::optional<std::string> last_turn_with_role(Db& db, std::string_view session_id,
                                               std::string_view role) {
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return std::nullopt;
    std::optional<std::string> found;
    int64_t rows = 0;
    // The ranges are read last first and each in descending rowid order, so the first matching
    // role met is the highest rowid.
    bool ok = over_ranges(
        db, "SELECT role, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
            "ORDER BY rowid DESC",
        session_id, turn_ranges(db, session_id, *span), true, [&](Stmt& st) {
          rows++;
          // Only the first match is kept, but the callback keeps returning true so every row in
          // the span is still counted.
          if (!found && st.text_view(0) == role) found = st.text(1);
          return true;
        });
    // The whole span is counted so that rows another program added outside it
    // send the read to the full scan below.
    if (ok && rows == span->turns) return found;
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::nullopt;
  }
  // Full scan: descending rowid with LIMIT 1 gives the latest turn with that role.
  Stmt st = db.prepare(
      "SELECT body FROM messages WHERE session_id = ?1 AND role = ?2 ORDER BY rowid DESC LIMIT 1");
  st.bind(1, session_id).bind(2, role);
  if (!st.next()) return std::nullopt;
  return st.text(0);
}

std::optional<std::vector<TurnText>> session_turn_texts(Db& db, std::string_view session_id) {
  auto read = [](Stmt& st) -> std::optional<std::vector<TurnText>> {
    std::vector<TurnText> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(TurnText{st.int64(0), st.text(1)});
    // A failed step gives none rather than a partial list; this is the one reader here that lets a
    // caller tell failure from no turns.
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
  };
  if (std::optional<Span> span = read_span(db, session_id)) {
    if (span->turns == 0) return std::vector<TurnText>{};
    std::vector<TurnText> texts;
    bool ok = over_ranges(
        db, "SELECT rowid, body FROM messages WHERE rowid BETWEEN ?1 AND ?2 AND session_id = ?3 "
            "ORDER BY rowid",
        session_id, turn_ranges(db, session_id, *span), false, [&](Stmt& st) {
          texts.push_back(TurnText{st.int64(0), st.text(1)});
          return true;
        });
    // The ranged texts are kept only when their count equals the span's turns.
    if (ok && static_cast<int64_t>(texts.size()) == span->turns) return texts;
  } else if (db.has_turn_spans && !row_claims_turns(db, session_id)) {
    return std::vector<TurnText>{};
  }
  Stmt st = db.prepare("SELECT rowid, body FROM messages WHERE session_id = ?1 ORDER BY rowid");
  st.bind(1, session_id);
  return read(st);
}

}  // namespace vorn
