// What an index holds, as text to compare: every table's rows without what
// only tells when or in which order they were written (times of writing,
// rowids, random ids, the change counter), so that two indexes that hold the
// same conversations, settings and records compare equal whatever their
// history and their bytes. And the checks a file must pass after any fault.
#pragma once

#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn::faults {

// The tables, one section each. Without `caches`, the tables that only spare
// a later pass some reading (what each transcript, Codex file or editor
// folder gave) are left out.
std::string index_contents(Db& db, bool caches = true);

// One conversation's whole state: its row, its turns, its fingerprint and
// the span of its turns ("" when nothing of it is stored).
std::string conversation_state(Db& db, const std::string& session_id);

// Every thread with its members and whether it awaits a continuation.
std::string threads_state(Db& db);

// Empty when the file passes SQLite's integrity check and the full-text
// table's own, and every conversation's turn span agrees with its turns;
// otherwise what failed.
std::string integrity_problems(Db& db);

// Opens the file as it is (no migration, nothing created); none when it does
// not exist.
std::optional<Db> open_as_is(const std::string& path);

// Copies the index file (with its write-ahead log, when there is one) from
// `from` to `to`, replacing what is there; removes `to`'s when `from` has none.
void copy_index(const std::string& from, const std::string& to);

}  // namespace vorn::faults
