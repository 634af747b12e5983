// Full-text ranking of every turn that matches an FTS5 query, scored exactly
// as FTS5's own bm25() scores it (the same formula and the same double
// arithmetic, so equal scores and orders), but able to take each row's length
// in tokens from a table the caller read once instead of looking it up row by
// row. Used by search; the caller orders and filters the rows.
//
// Runs on the caller's thread and connection. The ranking function is
// registered on the connection the first time it is needed; it can only be
// called through rank_matches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/stores/large_pages.h"

namespace vorn {

struct RankedRow {
  double score = 0;  // as bm25(messages): lower is better
  int64_t rowid = 0;
};

// The rows of a word found in most turns are megabytes, made and given back
// by every such search.
using RankedRows = LargePageVector<RankedRow>;

// Rows of `messages` in ascending rowid order with their length in tokens
// (the body column, the only one indexed).
struct RowTokenCounts {
  std::span<const int64_t> rowids;
  std::span<const int32_t> tokens;
};

// Remembered row counts of phrases (see snapshot/phrase_counts.h).
class PhraseCounts;

// Where a phrase's row count can come from other than counting every row it
// matches: counts kept by blocks of rowids (see snapshot/phrase_counts.h), of
// which only the blocks that changed are counted again. bm25 asks
// `rows_from_blocks` for a phrase only when it needs its count (a query that
// matches no row never does); when that gives none it counts the phrase's
// rows itself, by blocks, and hands them to `remember_blocks` (blocks[b]:
// rows with rowids in [b * block_rows, (b + 1) * block_rows)).
// `rows_from_blocks` may run statements of its own on the same connection,
// and remembers the blocks it counted again.
struct PhraseBlockCounting {
  int64_t block_rows = 0;
  std::function<std::optional<int64_t>(std::string_view phrase)> rows_from_blocks;
  std::function<void(std::string_view phrase, const std::vector<int64_t>& blocks)> remember_blocks;
};

// Every row of `messages` matching `fts_query` with its bm25 score, in the
// order FTS5 gives them (ascending rowid). `terms` are the query's phrases in
// order (each phrase's row count is worked out once however often it recurs,
// and taken from `phrases` when that remembers it, else from `blocks`);
// `counts`, when given, supplies row lengths. A query that fails (bad
// syntax included) fails here as the statement it stands for would.
// The rows go into `out` (emptied first, its storage reused); false when the
// query fails.
bool rank_matches(Db& db, std::string_view fts_query, const std::vector<std::string>& terms,
                  const RowTokenCounts* counts, PhraseCounts* phrases, RankedRows& out,
                  const PhraseBlockCounting* blocks = nullptr);

}  // namespace vorn
