#include "index/index_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files/folders.h"
#include "base/work_steps.h"
#include "base/sqlite/wal_limit.h"

namespace vorn {

namespace {

// The twelve tables of the index, in order, then turn_spans: the first and
// last rowid of each conversation's turns in `messages`. `messages` is an FTS5
// table whose session_id column is unindexed, so finding one conversation's
// turns by that column reads the whole table; the span turns it into a rowid
// range. Programs that know only the twelve tables ignore it.
const char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  session_id TEXT PRIMARY KEY,
  source TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  project TEXT NOT NULL DEFAULT '',
  project_path TEXT NOT NULL DEFAULT '',
  branch TEXT NOT NULL DEFAULT '',
  ended_at INTEGER NOT NULL DEFAULT 0,
  turns INTEGER NOT NULL DEFAULT 0,
  active_minutes INTEGER NOT NULL DEFAULT 0,
  indexed_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS sessions_ended ON sessions(ended_at DESC);
CREATE TABLE IF NOT EXISTS noted (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_path TEXT NOT NULL,
  text TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  recorded_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS noted_project ON noted(project_path, recorded_at DESC);
CREATE TABLE IF NOT EXISTS counted (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  count INTEGER NOT NULL DEFAULT 0,
  at INTEGER NOT NULL DEFAULT 0
);
CREATE VIRTUAL TABLE IF NOT EXISTS messages USING fts5(
  session_id UNINDEXED,
  role UNINDEXED,
  body,
  tokenize = 'porter unicode61'
);
CREATE TABLE IF NOT EXISTS seen (
  session_id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS handovers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id TEXT NOT NULL,
  made_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS handovers_made ON handovers(made_at DESC);
CREATE TABLE IF NOT EXISTS threads (
  thread_id TEXT PRIMARY KEY,
  started_at INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  project TEXT NOT NULL DEFAULT '',
  awaiting INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS thread_members (
  thread_id TEXT NOT NULL,
  session_id TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  joined_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (thread_id, session_id)
);
CREATE INDEX IF NOT EXISTS thread_members_session ON thread_members(session_id);
CREATE TABLE IF NOT EXISTS transcript_digest (
  path TEXT PRIMARY KEY,
  mtime INTEGER NOT NULL,
  size INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  project TEXT NOT NULL,
  project_name TEXT NOT NULL,
  title TEXT NOT NULL,
  last_prompt TEXT NOT NULL,
  branch TEXT NOT NULL,
  ended_at INTEGER NOT NULL,
  turns INTEGER NOT NULL,
  active_minutes INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS vectors (
  session_id TEXT NOT NULL,
  ord INTEGER NOT NULL,
  win INTEGER NOT NULL,
  digest INTEGER NOT NULL,
  vec BLOB NOT NULL,
  PRIMARY KEY (session_id, ord, win)
);
CREATE TABLE IF NOT EXISTS vectored (
  session_id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS turn_spans (
  session_id TEXT PRIMARY KEY,
  first_row INTEGER NOT NULL,
  last_row INTEGER NOT NULL,
  turns INTEGER NOT NULL
);
)sql";

// What this program keeps beside the twelve tables and turn_spans, added to
// every file it creates and to the files of earlier builds of its own (those
// that carry turn_spans) at the same schema version, since programs that know
// only the twelve tables ignore these objects too:
// - codex_digest: what each Codex session file gave when it was last read
//   (as transcript_digest is for Claude transcripts), so a listing reads
//   again only the files that moved; `item` is 0 for a file that gave none.
// - cursor_digest: what each editor workspace folder listed (its chats, in
//   order `ord`; `item` 0 for the one row of a folder that listed none)
//   against a stamp of the folder's files, so a listing opens only the state
//   databases that changed.
// - file_stamps: the stamp of each transcript file (Claude's and Codex's) as
//   it was when its digest row was written: size, modification time, inode
//   and status-change time. A digest row serves a listing only while the
//   file's stamp is still this one, so a file edited in place that kept its
//   size and got its old modification time back is read again.
// - turn_runs: the rowid runs of a conversation whose turns are not one
//   contiguous range (turns appended after other conversations' turns were
//   written): one row per run, written with its span. A conversation whose
//   span is contiguous has none; runs that do not add up to the span (another
//   program rewrote the conversation) are not used.
// - whole_claude_texts: its presence says that the Claude conversations of
//   this file are stored whole. Earlier builds stored only the last 400,000
//   characters of a long one; when the table is added, those conversations'
//   fingerprints are forgotten, so the next pass reads them again and stores
//   them from their first turn, and when there were any, its one row (id 1)
//   says that the full-text index is to be merged after that pass (see
//   tidy_full_text_once_due).
// - index_generation: one row. `removals` counts every change that takes
//   something away from or rewrites what a search may have in memory (turn
//   spans rewritten or dropped, vectors deleted or replaced, a conversation
//   dropped or moved to another folder); the triggers below count them, in
//   whatever program makes the change. Turns appended to a conversation keep
//   its first rowid and only raise its count and last rowid: that is growth,
//   not counted. While it stands still the index has
//   only grown, so a reader's copy can be brought up to date by reading what
//   was added (rowids above those it has). `file_id` tells one index file
//   from another for caches kept beside it.
// - rewritten_sessions and revectored_sessions: which conversations those
//   changes touched, each with the value `removals` took at the latest of
//   them. rewritten_sessions has those whose turns or row changed (spans
//   rewritten or dropped, the conversation dropped or moved: both ids when
//   its id changed); revectored_sessions those whose vectors changed
//   (deleted, updated, or replaced in place, as the last window of a grown
//   conversation is when embedded again). A reader whose copy was made at
//   `removals` R brings it up to date by taking out what it has of the
//   conversations listed above R and reading that again (their turns for the
//   first, their vectors for the second), and reading what was added;
//   nothing else of its copy went stale.
// - removed_sessions: the record of earlier builds, whose triggers listed
//   every conversation a change touched here, for turns and vectors alike.
//   Readers take its conversations as listed in both records above; files
//   whose triggers still write it have them replaced, and their `file_id`
//   renewed, since readers of that form do not look at the two records.
// - vector_tops: each time a deletion took away the vector with the largest
//   rowid, the value `removals` took and the largest rowid left. SQLite gives
//   a new row the largest rowid plus one, so after such a deletion new
//   vectors can take rowids a reader has already seen; the lowest top since
//   its copy was made tells it where reading what was added must start.
// - secret_digests: per conversation, the credentials its text holds, each
//   as a keyed digest with its length and kind (never the value), with the
//   turn span (first and last rowid, turn count) they were found at, the
//   removal of the conversation's last rewrite then (its rewritten_sessions
//   row, 0 for none) and whether the text bears on how appended turns are
//   read, and the version of its rows then (turn_versions, below). Made by
//   the passes, read by whatever quotes a turn
//   (recall/search/secrets_record.h); used only while span and version are
//   the conversation's. With them, where the gate replaces in each turn
//   (`cuts`: positions and a keyed digest of each turn's text, no value),
//   so that a quote of a turn is cut as the whole conversation's gate leaves
//   it. Records of earlier builds, without the version or the cuts, are
//   dropped (the passes make them again); the newer columns have defaults so
//   that those builds can still write theirs (a record without cuts is made
//   again).
// - turn_changes and turn_versions: a version per conversation that every
//   change of its rows in `messages` raises, whichever program makes it.
//   `messages` is a virtual table, which takes no triggers; its content
//   table (messages_content: id, c0 = session_id, c1 = role, c2 = body)
//   does, and every row the full-text table stores, drops or rewrites goes
//   through it. turn_changes holds one counter raised by every such row;
//   turn_versions has, per conversation, the counter's value at its latest
//   change (`version`) and at its latest change that was not a row added
//   above every other (`changed`: a row dropped or rewritten, or stored under
//   a lower rowid). The counter only grows, so a conversation emptied and
//   filled again with as many turns gets its old rowids back but never its
//   old version; while `changed` stays, the conversation has only grown.
//   What is derived from a conversation's turns (the credentials record, the
//   vectors' "done" mark) is kept with the version it was made at. A
//   conversation without a row has not changed since the triggers exist.
// - vectored_versions: the version of each conversation's rows its `vectored`
//   mark was made at (recall/embed/done_mark.h).
// The triggers record the conversation (and the top) in the same statement
// that counts the removal, by deleting its old record and inserting the new
// one: a statement that fires a trigger with its own conflict clause (an
// upsert, INSERT OR IGNORE) imposes that clause on the trigger's statements,
// so they must never meet a conflict. Files whose triggers only count have them replaced
// (same names), and their `file_id` renewed, so that no copy made before the
// record was kept is taken for one that it covers.
const char kExtensionSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS codex_digest (
  path TEXT PRIMARY KEY,
  mtime INTEGER NOT NULL,
  size INTEGER NOT NULL,
  item INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  project TEXT NOT NULL,
  project_name TEXT NOT NULL,
  title TEXT NOT NULL,
  last_prompt TEXT NOT NULL,
  branch TEXT NOT NULL,
  ended_at INTEGER NOT NULL,
  turns INTEGER NOT NULL,
  active_minutes INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS cursor_digest (
  folder TEXT NOT NULL,
  ord INTEGER NOT NULL,
  stamp TEXT NOT NULL,
  item INTEGER NOT NULL,
  session_id TEXT NOT NULL,
  project TEXT NOT NULL,
  project_name TEXT NOT NULL,
  title TEXT NOT NULL,
  last_prompt TEXT NOT NULL,
  ended_at INTEGER NOT NULL,
  started_at INTEGER NOT NULL,
  turns INTEGER NOT NULL,
  active_minutes INTEGER NOT NULL,
  PRIMARY KEY (folder, ord)
);
CREATE TABLE IF NOT EXISTS file_stamps (
  path TEXT PRIMARY KEY,
  stamp TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS index_generation (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  file_id INTEGER NOT NULL,
  removals INTEGER NOT NULL
);
INSERT OR IGNORE INTO index_generation (id, file_id, removals)
  VALUES (1, abs(random() % 9007199254740991) + 1, 0);
CREATE TABLE IF NOT EXISTS whole_claude_texts (id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS turn_runs (
  session_id TEXT NOT NULL,
  first_row INTEGER NOT NULL,
  last_row INTEGER NOT NULL,
  PRIMARY KEY (session_id, first_row)
);
CREATE TABLE IF NOT EXISTS removed_sessions (
  session_id TEXT PRIMARY KEY,
  removal INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS removed_sessions_removal ON removed_sessions(removal);
CREATE TABLE IF NOT EXISTS revectored_sessions (
  session_id TEXT PRIMARY KEY,
  removal INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS revectored_sessions_removal ON revectored_sessions(removal);
CREATE TABLE IF NOT EXISTS rewritten_sessions (
  session_id TEXT PRIMARY KEY,
  removal INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS rewritten_sessions_removal ON rewritten_sessions(removal);
CREATE TABLE IF NOT EXISTS vector_tops (
  removal INTEGER PRIMARY KEY,
  top INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS secret_digests (
  session_id TEXT PRIMARY KEY,
  first_row INTEGER NOT NULL,
  last_row INTEGER NOT NULL,
  turns INTEGER NOT NULL,
  rewritten INTEGER NOT NULL,
  reaches_on INTEGER NOT NULL,
  found BLOB NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  changed INTEGER NOT NULL DEFAULT 0,
  cuts BLOB
);
CREATE TABLE IF NOT EXISTS turn_changes (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  n INTEGER NOT NULL
);
INSERT OR IGNORE INTO turn_changes (id, n) VALUES (1, 0);
CREATE TABLE IF NOT EXISTS turn_versions (
  session_id TEXT PRIMARY KEY,
  version INTEGER NOT NULL,
  changed INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS vectored_versions (
  session_id TEXT PRIMARY KEY,
  version INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS messages_row_added AFTER INSERT ON messages_content
WHEN NEW.c0 IS NOT NULL BEGIN
  UPDATE turn_changes SET n = n + 1 WHERE id = 1;
  UPDATE turn_versions SET version = (SELECT n FROM turn_changes WHERE id = 1),
    changed = CASE WHEN NEW.id = (SELECT max(id) FROM messages_content) THEN changed
                   ELSE (SELECT n FROM turn_changes WHERE id = 1) END
    WHERE session_id = NEW.c0;
  INSERT INTO turn_versions (session_id, version, changed)
    SELECT NEW.c0, n, CASE WHEN NEW.id = (SELECT max(id) FROM messages_content) THEN 0 ELSE n END
    FROM turn_changes
    WHERE id = 1 AND NOT EXISTS (SELECT 1 FROM turn_versions WHERE session_id = NEW.c0);
END;
CREATE TRIGGER IF NOT EXISTS messages_row_dropped AFTER DELETE ON messages_content
WHEN OLD.c0 IS NOT NULL BEGIN
  UPDATE turn_changes SET n = n + 1 WHERE id = 1;
  UPDATE turn_versions SET version = (SELECT n FROM turn_changes WHERE id = 1),
    changed = (SELECT n FROM turn_changes WHERE id = 1)
    WHERE session_id = OLD.c0;
  INSERT INTO turn_versions (session_id, version, changed)
    SELECT OLD.c0, n, n FROM turn_changes
    WHERE id = 1 AND NOT EXISTS (SELECT 1 FROM turn_versions WHERE session_id = OLD.c0);
END;
CREATE TRIGGER IF NOT EXISTS messages_row_rewritten AFTER UPDATE ON messages_content BEGIN
  UPDATE turn_changes SET n = n + 1 WHERE id = 1;
  UPDATE turn_versions SET version = (SELECT n FROM turn_changes WHERE id = 1),
    changed = (SELECT n FROM turn_changes WHERE id = 1)
    WHERE session_id = OLD.c0 OR session_id = NEW.c0;
  INSERT INTO turn_versions (session_id, version, changed)
    SELECT OLD.c0, n, n FROM turn_changes
    WHERE id = 1 AND OLD.c0 IS NOT NULL
      AND NOT EXISTS (SELECT 1 FROM turn_versions WHERE session_id = OLD.c0);
  INSERT INTO turn_versions (session_id, version, changed)
    SELECT NEW.c0, n, n FROM turn_changes
    WHERE id = 1 AND NEW.c0 IS NOT NULL
      AND NOT EXISTS (SELECT 1 FROM turn_versions WHERE session_id = NEW.c0);
END;
CREATE TRIGGER IF NOT EXISTS turn_spans_rewritten AFTER UPDATE ON turn_spans
WHEN OLD.turns > 0 AND (NEW.first_row IS NOT OLD.first_row OR NEW.turns < OLD.turns OR
                        NEW.last_row < OLD.last_row) BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM rewritten_sessions WHERE session_id = OLD.session_id;
  INSERT INTO rewritten_sessions (session_id, removal)
    SELECT OLD.session_id, removals FROM index_generation WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS turn_spans_dropped AFTER DELETE ON turn_spans BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM rewritten_sessions WHERE session_id = OLD.session_id;
  INSERT INTO rewritten_sessions (session_id, removal)
    SELECT OLD.session_id, removals FROM index_generation WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS vectors_dropped AFTER DELETE ON vectors BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM revectored_sessions WHERE session_id = OLD.session_id;
  INSERT INTO revectored_sessions (session_id, removal)
    SELECT OLD.session_id, removals FROM index_generation WHERE id = 1;
  INSERT INTO vector_tops (removal, top)
    SELECT removals, (SELECT coalesce(max(rowid), 0) FROM vectors) FROM index_generation
    WHERE id = 1 AND OLD.rowid > (SELECT coalesce(max(rowid), 0) FROM vectors);
END;
CREATE TRIGGER IF NOT EXISTS vectors_rewritten AFTER UPDATE ON vectors BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM revectored_sessions WHERE session_id = OLD.session_id;
  INSERT INTO revectored_sessions (session_id, removal)
    SELECT OLD.session_id, removals FROM index_generation WHERE id = 1;
  DELETE FROM revectored_sessions WHERE session_id = NEW.session_id;
  INSERT INTO revectored_sessions (session_id, removal)
    SELECT NEW.session_id, removals FROM index_generation WHERE id = 1;
  INSERT INTO vector_tops (removal, top)
    SELECT removals, (SELECT coalesce(max(rowid), 0) FROM vectors) FROM index_generation
    WHERE id = 1 AND OLD.rowid > (SELECT coalesce(max(rowid), 0) FROM vectors);
END;
CREATE TRIGGER IF NOT EXISTS vectors_replaced BEFORE INSERT ON vectors
WHEN EXISTS (SELECT 1 FROM vectors WHERE session_id = NEW.session_id AND ord = NEW.ord
             AND win = NEW.win) BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM revectored_sessions WHERE session_id = NEW.session_id;
  INSERT INTO revectored_sessions (session_id, removal)
    SELECT NEW.session_id, removals FROM index_generation WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS sessions_dropped AFTER DELETE ON sessions BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM rewritten_sessions WHERE session_id = OLD.session_id;
  INSERT INTO rewritten_sessions (session_id, removal)
    SELECT OLD.session_id, removals FROM index_generation WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS sessions_moved AFTER UPDATE OF session_id, project_path ON sessions
WHEN OLD.session_id IS NOT NEW.session_id OR OLD.project_path IS NOT NEW.project_path BEGIN
  UPDATE index_generation SET removals = removals + 1 WHERE id = 1;
  DELETE FROM rewritten_sessions WHERE session_id = OLD.session_id;
  INSERT INTO rewritten_sessions (session_id, removal)
    SELECT OLD.session_id, removals FROM index_generation WHERE id = 1;
  DELETE FROM rewritten_sessions WHERE session_id = NEW.session_id;
  INSERT INTO rewritten_sessions (session_id, removal)
    SELECT NEW.session_id, removals FROM index_generation WHERE id = 1;
END;
)sql";

// The extension objects that must all be present for the file to count as
// carrying them.
constexpr const char* kExtensionObjects[] = {
    "codex_digest",       "cursor_digest",   "index_generation",    "turn_spans_rewritten",
    "turn_spans_dropped", "vectors_dropped", "vectors_rewritten",   "vectors_replaced",
    "sessions_dropped",   "sessions_moved",  "turn_runs",           "whole_claude_texts",
    "removed_sessions",   "vector_tops",     "revectored_sessions", "rewritten_sessions",
    "file_stamps",        "secret_digests",  "turn_changes",        "turn_versions",
    "messages_row_added", "messages_row_dropped", "messages_row_rewritten",
    "vectored_versions"};

// The triggers that count removals.
constexpr const char* kRemovalTriggers[] = {
    "turn_spans_rewritten", "turn_spans_dropped", "vectors_dropped", "vectors_rewritten",
    "vectors_replaced",     "sessions_dropped",   "sessions_moved"};

// The record a removal trigger of the current form writes: the vectors'
// triggers record what changed a conversation's vectors, the others what
// changed its turns or its row. Earlier forms recorded both in
// removed_sessions.
const char* record_of(std::string_view trigger) {
  return trigger.starts_with("vectors_") ? "revectored_sessions" : "rewritten_sessions";
}

// Earlier builds counted every update of a span as a removal, appends
// included, and their triggers only counted, without recording what they
// took away; such triggers are replaced (same names, so those builds still
// find them and never add theirs back).
bool old_triggers(Db& db) {
  Stmt st = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
  for (const char* name : kRemovalTriggers) {
    st.reset();
    st.bind(1, name);
    if (!st.next()) continue;  // missing: added with the rest
    if (st.column_type(0) != SQLITE_TEXT) return true;
    std::string_view sql = st.text_view(0);
    if (sql.find(record_of(name)) == std::string_view::npos) return true;
    if (std::string_view(name) == "turn_spans_rewritten" &&
        sql.find("WHEN") == std::string_view::npos)
      return true;
  }
  return false;
}

bool table_exists(Db& db, const char* name) {
  Stmt st = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.bind(1, name);
  return st.next();
}

// Whether the credentials record is of the form that keeps the version of
// the rows it was made at and each turn's cuts.
bool records_versions(Db& db) {
  Stmt st = db.prepare(
      "SELECT count(*) FROM pragma_table_info('secret_digests') WHERE name IN ('changed', 'cuts')");
  return st.next() && st.int64(0) == 2;
}

bool has_extension(Db& db) {
  Stmt st = db.prepare("SELECT 1 FROM sqlite_master WHERE name = ?1");
  for (const char* name : kExtensionObjects) {
    st.reset();
    st.bind(1, name);
    if (!st.next()) return false;
  }
  st = Stmt();
  return !old_triggers(db) && records_versions(db);
}

// Forgets the fingerprints of the Claude conversations stored cut to their
// tail (their first turn is the cut's notice alone, as the Claude reader
// words it), so the next pass reads them again. Run once, as
// whole_claude_texts is added. How many were forgotten; none on failure.
std::optional<int64_t> forget_cut_conversations(Db& db) {
  Stmt st = db.prepare(
      "DELETE FROM seen WHERE session_id IN (SELECT t.session_id FROM turn_spans t "
      "JOIN sessions s ON s.session_id = t.session_id "
      "JOIN messages m ON m.rowid = t.first_row "
      "WHERE s.source IN ('claude-code', 'cowork') AND m.role = 'Exchange' AND m.body = ?1)");
  if (!st.valid()) return std::nullopt;
  st.bind(1, "[Earlier part of this conversation omitted for length.]");
  if (st.step() != SQLITE_DONE) return std::nullopt;
  return db.changes();
}

// Once the table exists: asks for the full-text index to be merged after the
// next pass when conversations were forgotten.
bool note_tidy_due(Db& db, int64_t forgotten) {
  return forgotten == 0 || db.exec("INSERT OR IGNORE INTO whole_claude_texts (id) VALUES (1)");
}

// Notes on the connection what the file carries.
void note_features(Db& db) {
  db.has_turn_spans = table_exists(db, "turn_spans");
  db.has_extension = db.has_turn_spans && has_extension(db);
}

// Adds the extension objects to a file of the current version that carries
// turn_spans (one made by this program) but not yet all of them. One
// transaction; a failure leaves the file as it was and the connection
// usable without them.
void add_extension(Db& db) {
  WriteTxn txn(db);
  if (!txn.ok()) return;
  if (has_extension(db)) return;
  // A reader of a build whose triggers record every change in
  // removed_sessions would not see the changes recorded apart.
  bool recorded_whole = false;
  {
    Stmt st = db.prepare(
        "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND instr(sql, 'removed_sessions')");
    recorded_whole = st.next();
  }
  if (old_triggers(db)) {
    for (const char* name : kRemovalTriggers) {
      Stmt drop = db.prepare(std::string("DROP TRIGGER IF EXISTS ") + name);
      if (!drop.run()) return;
    }
  }
  // Caches made before removals were recorded cannot be brought up to date
  // by the record: a new file id makes every reader and store start afresh.
  bool recorded = table_exists(db, "removed_sessions");
  std::optional<int64_t> forgotten = 0;
  if (!table_exists(db, "whole_claude_texts") && !(forgotten = forget_cut_conversations(db)))
    return;
  if (table_exists(db, "secret_digests") && !records_versions(db) &&
      !db.exec("DROP TABLE secret_digests"))
    return;
  if (!db.exec(kExtensionSchema)) return;
  if ((!recorded || recorded_whole) &&
      !db.exec("UPDATE index_generation SET file_id = abs(random() % 9007199254740991) + 1 "
               "WHERE id = 1"))
    return;
  if (!note_tidy_due(db, *forgotten)) return;
  txn.commit();
}

// Creates the file with owner-only permissions before SQLite sees it; SQLite
// gives its WAL and shared-memory files the mode of the database file.
void precreate_private(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// Why the file cannot be opened at all, as the system says it, else as
// SQLite said it (a failed read). SQLite also makes files beside it (the
// write-ahead log and its index), so a folder that cannot be written keeps
// an existing file closed too; SQLite then says only "unable to open
// database file".
std::string cannot_open(const std::string& path) {
  std::string sqlite_said = last_sqlite_failure();
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (!folder.empty() && ::access(folder.c_str(), W_OK) != 0)
    return std::string("the folder it is in cannot be written (") + std::strerror(errno) + ")";
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return sqlite_said.empty() ? "SQLite cannot open it" : sqlite_said;
}

}  // namespace

const char* index_schema_sql() { return kSchema; }

std::optional<std::string> index_path() {
  std::optional<std::string> dir = data_dir();
  if (!dir) return std::nullopt;
  return join_path(*dir, "index.sqlite");
}

std::expected<Db, std::string> open_index_at_with_reason(const std::string& path) {
  precreate_private(path);
  std::optional<Db> db =
      Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
               kIndexBusyTimeoutMs);
  if (!db) return std::unexpected(cannot_open(path));

  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=NORMAL");
  // Whenever this connection starts the log over, the file is cut back to the
  // limit (base/sqlite/wal_limit.h): a log once grown large is otherwise kept
  // at that size for good.
  static_assert(kWalLimitBytes == 67108864);
  db->exec("PRAGMA journal_size_limit = 67108864");

  // A file that is not a database fails here, not at the first query.
  // A file that cannot be read is never taken for an empty one: the schema
  // and the migration below would write over what it holds.
  Stmt probe = db->prepare("PRAGMA user_version");
  int version = 0;
  int rc = probe.valid() ? probe.step() : SQLITE_ERROR;
  if (rc == SQLITE_ROW) {
    version = static_cast<int>(probe.int64(0));
  } else if (rc != SQLITE_DONE) {
    // SQLITE_NOTADB and friends: the file is not an index; anything else
    // (the files beside it cannot be made) is told as the system tells it.
    int primary = (probe.valid() ? rc : sqlite3_extended_errcode(db->get())) & 0xff;
    std::string why = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? last_sqlite_failure()
                                                                            : cannot_open(path);
    return std::unexpected(why.empty() ? "SQLite cannot read it" : why);
  }
  probe = Stmt();

  if (version >= kIndexSchemaVersion) {
    // Files of another program at this version (no turn_spans) and files of
    // a later version are used as they are.
    note_features(*db);
    if (version == kIndexSchemaVersion && db->has_turn_spans && !db->has_extension) {
      add_extension(*db);
      note_features(*db);
    }
    return std::move(*db);
  }

  // The migration is one transaction, so a process stopped half-way leaves the
  // file as it was (and turn_spans never exists without its rows). Another
  // process may have migrated while this one waited for the lock.
  WriteTxn txn(*db);
  if (!txn.ok()) return std::unexpected(last_sqlite_failure());
  {
    Stmt again = db->prepare("PRAGMA user_version");
    if (again.next()) version = static_cast<int>(again.int64(0));
  }
  if (version < kIndexSchemaVersion) {
    bool spans_existed = table_exists(*db, "turn_spans");
    bool whole_existed = table_exists(*db, "whole_claude_texts");
    if (!db->exec(kSchema)) return std::unexpected(last_sqlite_failure());
    if (!db->exec(kExtensionSchema)) return std::unexpected(last_sqlite_failure());
    if (version < 4) {
      // Files from before the project folder existed; on a fresh file the
      // column is already there and this fails harmlessly.
      db->exec("ALTER TABLE sessions ADD COLUMN project_path TEXT NOT NULL DEFAULT ''");
    }
    if (!spans_existed) {
      // Turns stored before the spans existed get one now. A conversation whose
      // rows are not contiguous gets its widest range, which is still correct.
      db->exec(
          "INSERT OR REPLACE INTO turn_spans (session_id, first_row, last_row, turns) "
          "SELECT session_id, MIN(rowid), MAX(rowid), COUNT(*) FROM messages "
          "GROUP BY session_id");
    }
    if (!whole_existed) {
      std::optional<int64_t> forgotten = forget_cut_conversations(*db);
      if (forgotten) note_tidy_due(*db, *forgotten);
    }
    if (!db->exec("PRAGMA user_version = 8")) return std::unexpected(last_sqlite_failure());
  }
  if (!txn.commit()) return std::unexpected(last_sqlite_failure());
  note_features(*db);
  if (db->has_turn_spans && !db->has_extension) {
    // Migrated meanwhile by an earlier build of this program.
    add_extension(*db);
    note_features(*db);
  }
  return std::move(*db);
}

std::optional<Db> open_index_at(const std::string& path) {
  std::expected<Db, std::string> db = open_index_at_with_reason(path);
  if (!db) return std::nullopt;
  return std::move(*db);
}

std::expected<Db, std::string> open_index_with_reason() {
  std::optional<std::string> dir = data_dir();
  if (!dir) return std::unexpected("no home folder");
  if (!make_dirs(*dir, 0700))
    return std::unexpected("cannot create " + *dir + ": " + std::strerror(errno));
  return open_index_at_with_reason(join_path(*dir, "index.sqlite"));
}

std::optional<Db> open_index() {
  std::expected<Db, std::string> db = open_index_with_reason();
  if (!db) return std::nullopt;
  return std::move(*db);
}

void tidy_full_text_once_due(Db& db) {
  {
    Stmt due = db.prepare("SELECT 1 FROM whole_claude_texts WHERE id = 1");
    if (!due.valid() || !due.next()) return;
  }
  // Each step merges about this many pages of segments, whatever their
  // level, in a transaction of its own; a step that changes no more than its
  // own command's row found nothing left to merge.
  constexpr int64_t kPagesPerStep = 500;
  constexpr int kMostSteps = 20000;
  for (int step = 0; step < kMostSteps; step++) {
    WriteTxn txn(db);
    if (!txn.ok()) return;
    int64_t before = db.total_changes();
    {
      Stmt merge = db.prepare("INSERT INTO messages (messages, rank) VALUES ('merge', ?1)");
      merge.bind(1, -kPagesPerStep);
      if (!merge.run()) return;
    }
    bool merged = db.total_changes() - before > 1;
    reach_step(kStepMergeWritten);
    if (!txn.commit()) return;
    reach_step(kStepMergeCommitted);
    if (!merged) break;
  }
  Stmt done = db.prepare("DELETE FROM whole_claude_texts WHERE id = 1");
  done.run();
}

}  // namespace vorn
