// Reading a snapshot's conversations (their rows, spans and runs) and the
// rows of `messages` (their lengths in tokens) from the index, whole or
// above the marks of what was read before. Runs inside the caller's read
// transaction, on the snapshot's connection.
//
// Not thread-safe: changes the parts it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/snapshot/snapshot_parts.h"
#include "recall/search/stores/snapshot_rows.h"
#include "recall/search/stores/snapshot_sessions.h"

namespace vorn {

// The number of tokens an FTS5 size record holds; none when malformed.
std::optional<int32_t> record_tokens(std::string_view blob);

// The number of rows of `messages`, as FTS5 keeps it in its averages record.
std::optional<int64_t> message_row_count(Db& db);

// Reads `sessions` rows above marks.session_rowid into the list. A row written
// over with INSERT OR REPLACE (deleted and inserted, above the mark) replaces
// what the list says of its conversation.
bool read_session_rows(Db& db, SnapshotSessions& s, Marks& marks);

// Reads the rows of the conversations `changed` again (a conversation whose
// row was deleted has none), then checks that the list has as many rows as
// the table: a row inserted where a deleted one was (a rowid used again, below
// the mark) is otherwise not seen, and the whole table is read instead.
bool reread_session_rows(Db& db, SnapshotSessions& s, Marks& marks,
                         const std::vector<uint32_t>& changed);

// A conversation whose span changed while the snapshot was brought up to
// date: the rows it gained are those of its span above `after` (all of them
// for a conversation new to the spans, or read again whole).
struct SpanChange {
  uint32_t session = 0;
  int64_t after = INT64_MIN;
};

// Reads the spans. Made fresh, every one; brought up to date, every one again
// (a span that grew is written over in place, so its rowid says nothing),
// and false when one changed other than by growing: turns added after its
// last, its first and every earlier turn kept. (A conversation whose span was
// rewritten is taken out of the list by the caller first, and read as new.)
bool read_spans(Db& db, SnapshotSessions& s, Marks& marks, bool fresh,
                std::vector<SpanChange>* changes = nullptr);

// Takes a conversation's span out of the list, as if it had none.
void forget_span(SnapshotSessions& s, uint32_t i);

// The conversations read whole (rows and spans); null when a read fails.
std::shared_ptr<SnapshotSessions> build_sessions(Db& db, Marks& marks);

// Places rows [from, end) of `rows` in their conversations by the parts of
// the conversations' runs at or above `first_new` (the rows added since the
// rows before `from` were placed). False when they do not cover exactly those
// rows.
bool place_rows(SnapshotRows& rows, size_t from, const SnapshotSessions& sessions,
                int64_t first_new);

// Appends the rows of `messages` above marks.message_rowid.
bool read_message_rows(Db& db, SnapshotRows& out, Marks& marks);

// Every row of `messages`, placed in their conversations when the spans
// allow; null when a read fails.
std::shared_ptr<SnapshotRows> build_rows(Db& db, const SnapshotSessions& sessions, Marks& marks);

// build_rows in two steps: every row of `messages` read (needing no
// conversations, so that it can be done while they change), then placed.
std::shared_ptr<SnapshotRows> read_rows(Db& db, Marks& marks);
void place_read_rows(Db& db, SnapshotRows& rows, const SnapshotSessions& sessions);

}  // namespace vorn
