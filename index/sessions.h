// Conversations as stored: the `sessions` row, its turns in `messages`, the
// fingerprint in `seen` that lets a pass skip an unchanged source, handover
// records, and the merge that lays a conversation read off a screen or page
// onto what is already stored.
//
// Operations run on the caller's connection and never raise: reads give
// "absent" or an empty list on failure, writes give false. Rewriting a
// conversation's turns is one transaction, so a failure leaves the old turns.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct Session {
  std::string session_id;
  std::string source;
  std::string title;
  std::string project;       // display name; browser sources put their source id here
  std::string project_path;  // empty when the conversation has no folder
  std::string branch;        // empty when unknown
  int64_t ended_at = 0;      // Unix ms of the last turn
  uint32_t turns = 0;
  uint32_t active_minutes = 0;
};

// Roles written by the readers: "You", "Assistant", "Exchange" (both, or
// unknown speaker). Live page capture can store other labels.
struct Turn {
  std::string role;
  std::string body;
  bool operator==(const Turn&) const = default;
};

// Inserts or overwrites the row; indexed_at is now_ms().
bool put_session(Db& db, const Session& s);

// Replaces the session's turns (blank bodies are skipped) and records the
// fingerprint, all or nothing.
bool put_messages(Db& db, std::string_view session_id, const std::vector<Turn>& turns,
                  std::string_view fingerprint);

// put_messages for a conversation that had no `sessions` row before its
// writer stored one this time (the indexing pass's new conversations). Its
// row then says nothing of turns written by another program, so the search
// for them through the whole `messages` table is skipped.
bool put_first_messages(Db& db, std::string_view session_id, const std::vector<Turn>& turns,
                        std::string_view fingerprint);

// put_first_messages inside the caller's write transaction, which the caller
// rolls back whole when this fails: no savepoint of its own, since each
// savepoint makes the full-text table write out the rows it holds so far
// (about a third of the cost of writing a batch of conversations).
bool put_first_messages_unguarded(Db& db, std::string_view session_id,
                                  const std::vector<Turn>& turns, std::string_view fingerprint);

struct TurnStatements;

// put_first_messages_unguarded for many conversations in a row in the
// caller's write transaction (the indexing pass's batches), with the
// full-text table's pending rows kept in memory until the commit. A write to
// another table in between can make it write them out: a statement that may
// need undoing on its own (the `sessions` row, whose table has triggers)
// opens a statement savepoint, and at every savepoint the table writes what
// it holds as a segment of its own. So add() writes only each conversation's
// turns; its span and fingerprint wait for finish(), which writes them all,
// after which the caller may write other rows and commit. The caller commits
// only after finish() succeeded; a failure of either means rolling back the
// transaction (a failed add() forgets what was added before it). Statements
// are prepared once. Belongs to the connection's thread; must not outlive the
// connection.
class FirstTurnsWriter {
 public:
  explicit FirstTurnsWriter(Db& db);
  ~FirstTurnsWriter();
  FirstTurnsWriter(const FirstTurnsWriter&) = delete;
  FirstTurnsWriter& operator=(const FirstTurnsWriter&) = delete;
  bool add(std::string_view session_id, const std::vector<Turn>& turns,
           std::string_view fingerprint);
  bool finish();

 private:
  struct Written;
  std::unique_ptr<TurnStatements> statements_;
  std::vector<Written> written_;
};

class TurnReplacer;

// put_messages for a conversation too long to hold (a transcript of a million
// turns), in the caller's transaction: its turns are handed over one at a
// time as they are read, and held only long enough to be written or compared
// with the stored ones (a conversation that only grew keeps its stored rows
// and gets the rest appended, as put_messages does). `first_write` as for
// put_first_messages. finish() records the fingerprint; the caller commits
// only after it succeeded, and rolls back after any failure. Nothing is
// written while the turns handed over equal the stored ones, so the caller
// may compare them under a read transaction of its own, holding no write
// lock: `before_first_write` runs once, right before the first write, and may
// end that read and begin a write transaction (false stops the writing); the
// writer then checks that the stored turns are still the ones it compared
// (their span), and writes nothing when another writer changed them between.
// Belongs to the connection's thread; must not outlive the connection.
class TurnStreamWriter {
 public:
  TurnStreamWriter(Db& db, std::string_view session_id, bool first_write,
                   std::function<bool()> before_first_write = {});
  ~TurnStreamWriter();
  TurnStreamWriter(const TurnStreamWriter&) = delete;
  TurnStreamWriter& operator=(const TurnStreamWriter&) = delete;
  // A turn whose body is empty or only white space is passed over.
  bool add(const Turn& turn);
  bool finish(std::string_view fingerprint);

 private:
  std::string session_id_;
  std::unique_ptr<TurnStatements> statements_;
  std::unique_ptr<TurnReplacer> replacer_;
  bool failed_ = false;
};

bool is_seen(Db& db, std::string_view session_id, std::string_view fingerprint);
bool mark_seen(Db& db, std::string_view session_id, std::string_view fingerprint);
bool session_exists(Db& db, std::string_view session_id);
// The source of the stored session; none when there is none (or on failure).
// Capture sources check it so as never to write over another source's conversation.
std::optional<std::string> session_source(Db& db, std::string_view session_id);
// The same, telling a failed read (SQLite's words) from a conversation not
// stored: a writer that took one for the other could replace what is not its own.
std::expected<std::optional<std::string>, std::string> read_session_source(
    Db& db, std::string_view session_id);

// put_session, session_exists and is_seen for many conversations in a row on
// one connection (the indexing pass): each statement is prepared once, since
// preparing it costs more than running it. Results as the free functions,
// except that session_exists answers true when the read fails.
// Belongs to the connection's thread; must not outlive the connection.
class SessionRowWriter {
 public:
  explicit SessionRowWriter(Db& db);
  // With `changed`: whether the row now says anything it did not say before
  // (its time aside).
  bool put_session(const Session& s, bool* changed = nullptr);
  bool session_exists(std::string_view session_id);
  bool is_seen(std::string_view session_id, std::string_view fingerprint);

 private:
  Db& db_;
  Stmt touch_, put_, exists_, seen_;
};

// The turns in stored order; empty on failure.
std::vector<Turn> session_messages(Db& db, std::string_view session_id);

// Turn `ord` of the session, as session_messages(db, session_id)[ord] gives
// it, read alone when the session's span places it (its rows where the span
// says, as many as it says); otherwise read with the rest. None when there is
// no such turn or on failure.
std::optional<Turn> session_turn(Db& db, std::string_view session_id, int64_t ord);

// What a conversation's turns are while nobody rewrites them: its span (first
// and last rowid, turn count), whose rows are all stored where it says; a
// rewrite, a turn appended or one taken away changes it. A conversation that
// only grew keeps its first rowid and gains turns and a higher last rowid.
// The span alone does not tell a conversation emptied and filled again with
// as many turns, when its rows were the newest: SQLite gives the new ones the
// rowids the old ones had. Where the file records rewrites
// (rewritten_sessions), the stamp holds the last one's removal too.
// None when the session has no span (its turns may be anywhere), when its
// rows are not where it says, or on failure.
struct TurnsStamp {
  int64_t first_row = 0;
  int64_t last_row = 0;
  int64_t turns = 0;
  int64_t rewritten = 0;  // the removal of its last rewrite; 0 for none recorded
  bool operator==(const TurnsStamp&) const = default;
  // Whether `later` is this conversation having only grown.
  bool grew_into(const TurnsStamp& later) const {
    return turns > 0 && later.first_row == first_row && later.turns > turns &&
           later.last_row > last_row && later.rewritten == rewritten;
  }
};
std::optional<TurnsStamp> session_turns_stamp(Db& db, std::string_view session_id);

// The session's turns from position `from` on, as session_messages gives them
// past that position, read alone when the span places them; none on failure.
std::optional<std::vector<Turn>> session_turns_from(Db& db, std::string_view session_id,
                                                    int64_t from);

// The rowids of the session's turns in `messages`, ascending; a turn's
// position in this list is its `ord`. Empty on failure.
std::vector<int64_t> session_rowids(Db& db, std::string_view session_id);

// The rowid ranges holding a conversation's turns, given its span (first and
// last rowid, turns): the span when contiguous, else its runs in
// `turn_runs` when they add up to it, else the span's whole range (in which
// other conversations' rows then lie).
std::vector<std::pair<int64_t, int64_t>> turn_row_ranges(Db& db, std::string_view session_id,
                                                         int64_t first_row, int64_t last_row,
                                                         int64_t turns);

// The body of the session's last turn with this role (highest rowid); none
// when it has none or on failure.
std::optional<std::string> last_turn_with_role(Db& db, std::string_view session_id,
                                               std::string_view role);

// One stored turn's text with its rowid in `messages`.
struct TurnText {
  int64_t rowid = 0;
  std::string body;
};

// The session's turn texts with their rowids, ascending (a turn's position in
// the list is its `ord`); none when the read failed, so a caller can tell a
// failure from a conversation without turns.
std::optional<std::vector<TurnText>> session_turn_texts(Db& db, std::string_view session_id);

struct CaptureResult {
  bool ok = false;
  size_t turns = 0;  // stored afterwards (on failure: before)
};

// Merges captured turns into the stored ones (see capture_merge in the .cc).
CaptureResult store_capture(Db& db, std::string_view session_id,
                            const std::vector<Turn>& captured, std::string_view fingerprint);

// made_at is whole Unix seconds.
bool record_handover(Db& db, std::string_view session_id, int64_t made_at);

// Whether a stored turn and a captured turn are the same turn: equal roles, and
// bodies equal after collapsing white space, or (both at least 24 bytes) one a
// prefix of the other.
bool same_turn(const Turn& stored, const Turn& captured);

// The merged list store_capture writes (exposed for tests).
std::vector<Turn> merge_turns(const std::vector<Turn>& stored, const std::vector<Turn>& captured);

// Fingerprint forms.
// "{id}:{end time}:{turns}", and for a conversation read from a file of its
// own, ":" and the file's stamp after it (its size, modification time, inode
// and status-change time: see file_stamp), so that an earlier turn edited in
// place, with the count and the last time unchanged, is read again.
std::string transcript_fingerprint(std::string_view session_id, int64_t ended_at, uint64_t turns,
                                   std::string_view file_stamp = {});
// "export:{end time}:{turns}:{digest}": the digest (16 hexadecimal digits)
// covers the title and every turn's role and text, so a conversation renamed
// or edited after an earlier import reads as changed. Earlier versions
// recorded "export:{end time}:{turns}" alone.
std::string export_fingerprint(int64_t ended_at, std::string_view title,
                               const std::vector<Turn>& turns);
std::string live_fingerprint(uint64_t page_text_bytes);
std::string screen_fingerprint(uint64_t captured_bytes);

// Whether a fingerprint was recorded by a conversation read off a page: the
// in-app assistant window ("live:") or accessibility capture ("screen:"), as
// opposed to an agent transcript, an editor chat or an export file.
bool is_page_fingerprint(std::string_view fingerprint);

}  // namespace vorn
