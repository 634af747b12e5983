#include "capture/exports/export_import.h"

#include <optional>
#include <unordered_set>

#include "base/json/lossy_json.h"
#include "base/sqlite/wal_limit.h"
#include "base/text/one_line.h"
#include "base/text/utf8.h"
#include "capture/exports/export_reader.h"
#include "index/fingerprints.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"

namespace vorn {

namespace {

constexpr size_t kImportBatch = 64;

enum class Outcome { kStored, kUnchanged, kOtherSource, kFailed };

// No control characters (line breaks, tabs, C1 controls) and no Unicode line
// or paragraph separators.
bool is_plain_id(std::string_view id) { return on_one_line(id) == id; }

// Whether the index holds the conversation just as it would be stored: the
// row's title, project, end time and turn count, and every turn.
bool stored_as_is(Db& db, const ImportedConversation& c) {
  Stmt st = db.prepare(
      "SELECT title, project, ended_at, turns FROM sessions WHERE session_id = ?1");
  st.bind(1, c.id);
  if (!st.next() || st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_TEXT ||
      st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_INTEGER)
    return false;
  if (st.text_view(0) != c.title || st.text_view(1) != c.source || st.int64(2) != c.ended_at ||
      st.int64(3) != static_cast<int64_t>(c.turns.size()))
    return false;
  return session_messages(db, c.id) == c.turns;
}

Outcome store_one(Db& db, const ImportedConversation& c) {
  WriteTxn txn(db);
  if (!txn.ok()) return Outcome::kFailed;
  // The same id may already hold a conversation read from somewhere else
  // (a transcript, a captured page): an import never replaces it.
  std::expected<std::optional<std::string>, std::string> source = read_session_source(db, c.id);
  if (!source) return Outcome::kFailed;
  const std::optional<std::string>& stored_source = *source;
  if (stored_source && *stored_source != c.source) return Outcome::kOtherSource;
  std::string fingerprint = export_fingerprint(c.ended_at, c.title, c.turns);
  if (stored_source && is_seen(db, c.id, fingerprint)) return Outcome::kUnchanged;
  // Recorded under another fingerprint (an earlier version's, which said
  // nothing of the title or the text): unchanged only when what is stored is
  // what would be stored. Then only the fingerprint is brought up to date;
  // rewriting the turns would give them new rowids and send every one of them
  // back to the embedding pass.
  if (stored_source && stored_as_is(db, c)) {
    if (!mark_seen(db, c.id, fingerprint) || !txn.commit()) return Outcome::kFailed;
    return Outcome::kUnchanged;
  }
  Session s;
  s.session_id = c.id;
  s.source = c.source;
  s.title = c.title;
  s.project = c.source;
  s.ended_at = c.ended_at;
  s.turns = static_cast<uint32_t>(c.turns.size());
  // Turns first: a session row that already claims turns would send the
  // rewrite looking for old ones through the whole messages table.
  if (!put_messages(db, c.id, c.turns, fingerprint) || !put_session(db, s) || !txn.commit())
    return Outcome::kFailed;
  return Outcome::kStored;
}

}  // namespace

std::expected<ExportText, std::string> check_export(std::string_view text) {
  ExportText out;
  out.original = text;
  out.repaired = repair_json_text(text);
  std::optional<ExportFormat> format = detect_export_format(out.text());
  if (!format) return std::unexpected(std::string(kNotAnExportMessage));
  out.format = *format;
  return out;
}

std::expected<ImportSummary, std::string> import_export(Db& db, std::string_view text) {
  std::expected<ExportText, std::string> checked = check_export(text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return store_export(db, *checked);
}

ImportSummary store_export(Db& db, const ExportText& text) {
  ImportSummary sum;
  int64_t log_before = wal_file_bytes(db);
  std::unordered_set<std::string> ids;
  // Conversations are written in batches, a transaction each (every
  // conversation inside is a savepoint of its own): far less rewriting of the
  // same index pages than a transaction per conversation, while the write
  // lock is still let go often for the other programs sharing the index.
  std::optional<WriteTxn> batch;
  size_t in_batch = 0, stored_in_batch = 0;
  auto note_failure = [&] {
    if (sum.first_error.empty()) sum.first_error = last_sqlite_failure();
  };
  // What the batch stored is lost with it: when its commit fails, or when
  // SQLite rolled it back itself after a failed write (a full disk).
  auto lose_batch = [&] {
    sum.stored -= stored_in_batch;
    sum.failed += stored_in_batch;
    if (stored_in_batch) note_failure();
    batch.reset();
    in_batch = stored_in_batch = 0;
  };
  auto end_batch = [&] {
    if (batch && !batch->commit()) lose_batch();
    batch.reset();
    in_batch = stored_in_batch = 0;
  };
  auto store = [&](const ImportedConversation& c) {
    sum.conversations++;
    if (c.id.empty()) {
      sum.unnamed++;
      return;
    }
    // An id is shown on a line of its own to the agents that read the index
    // (search results); one holding a line break could add lines of its own.
    if (!is_plain_id(c.id)) {
      sum.not_plain_id++;
      return;
    }
    // The first of two conversations with one id is kept: storing the second
    // over it would lose the first, and each new import would flip between them.
    if (!ids.insert(c.id).second) {
      sum.repeated++;
      return;
    }
    switch (store_one(db, c)) {
      case Outcome::kStored:
        sum.stored++;
        stored_in_batch++;
        break;
      case Outcome::kUnchanged: sum.unchanged++; break;
      case Outcome::kOtherSource: sum.other_source++; break;
      case Outcome::kFailed:
        sum.failed++;
        note_failure();
        break;
    }
    if (batch && !batch->alive()) lose_batch();
  };
  read_export(text.text(), text.format, [&](ImportedConversation&& c) {
    if (!batch) {
      batch.emplace(db);
      // Without the batch's lock each conversation takes its own.
      if (!batch->ok()) batch.reset();
    }
    store(c);
    if (++in_batch == kImportBatch) end_batch();
  });
  end_batch();
  // A large export stored while a server searched may leave a large log.
  if (sum.stored > 0 || log_before > kWalLimitBytes) wal_shrink(db, wal_limit_after(log_before));
  return sum;
}

}  // namespace vorn
