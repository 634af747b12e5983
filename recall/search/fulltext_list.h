// The full-text list of a search: the turns matching every term of the
// query, ranked by bm25 (fts_rank.h) with the row counts the snapshot keeps,
// at most SEARCH_LIST_CANDIDATES of conversations in scope. Their excerpts are
// made later, for those that become hits.
//
// Belongs to one search on the caller's thread and connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recall/search/search_candidates.h"
#include "recall/search/search_reader.h"

namespace vorn {

// A full-text candidate before its excerpt is made.
struct FulltextRow {
  CandidateKey key;
  int64_t rowid = 0;
};

// The full-text list without excerpts; the reader learns the query and rows
// so that it can make the excerpts of those that become hits. A matched row
// always has an excerpt (snippet() gives text for any row it matched), so
// leaving them for later changes no rank.
std::vector<FulltextRow> fulltext_rows(SearchReader& reader, const std::vector<std::string>& terms,
                                       std::optional<std::string_view> project);

}  // namespace vorn
