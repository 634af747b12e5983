// Full-text excerpts: a few words of a turn around what a query matched, the
// matched words between « and », cut ends marked …, at most 18 tokens and at
// most EXCERPT_MOST_CHARS characters (a token may be a whole line without
// blanks: such a line is cut about the first match).
//
// Most are FTS5's snippet() of the whole turn. Its cost grows with the square
// of the query's matches inside the turn (a pasted JSON output of a megabyte
// holding "null" 80,000 times took a minute), so a turn holding more than
// EXCERPT_SNIPPET_MATCHES of them is excerpted from a window of about 700
// bytes around its first match instead, and the excerpt's cut ends are marked
// as the turn's.
//
// Thread-safe: each thread keeps its own small in-memory table; statements
// belong to the caller's connection and thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

inline constexpr int EXCERPT_SNIPPET_MATCHES = 1000;
inline constexpr size_t EXCERPT_MOST_CHARS = 400;

// The excerpt of a text that is not stored as it is shown (a turn with its
// credentials replaced, for a reader outside the machine), made as the search
// makes the excerpts of stored turns, over the same tokenizer, so it looks the
// same. None when the query has no terms or the text does not hold them all.
std::optional<std::string> text_excerpt(std::string_view text, std::string_view query);

// The excerpt of row `rowid` of `messages` for the full-text query
// `fts_query` (fulltext_query's form) on the caller's connection; `st` keeps
// the statement from one call to the next. None when the row does not match
// or a statement fails.
std::optional<std::string> stored_excerpt(Db& db, Stmt& st, std::string_view fts_query,
                                          int64_t rowid);

}  // namespace vorn
