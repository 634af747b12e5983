// Writing a conversation's turns: replacing them whole, for one conversation
// or a batch in the caller's transaction, or streamed one at a time for a
// conversation too long to hold. A conversation that only grew keeps its
// stored rows and gets the rest appended; any other change writes every turn
// as new rows above the old ones, then takes the old ones out. The
// conversation's span (turn_spans.h) and fingerprint (fingerprints.h) are
// written with its turns.
//
// Functions run on the caller's connection and never raise: writes give
// false. Rewriting a conversation's turns is one transaction, so a failure
// leaves the old turns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "index/sessions.h"

namespace vorn {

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

}  // namespace vorn
