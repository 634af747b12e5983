// Hybrid search over every stored conversation, by words and by meaning at
// once. Two candidate lists are made independently: the turns matching every
// word of the query, ranked by bm25, and the turns whose stored vectors are
// closest to the embedded query. Reciprocal-rank fusion merges them into one
// ranking of turns, and the hit assembly (search_hits.h) turns the best of
// them into results. Without an embedding model the search is by words only;
// a query without usable words is searched by meaning only.
//
// Any text is a valid query: it only ever becomes bound parameters and
// quoted phrases, never SQL or query syntax. Nothing here fails; a statement
// that fails leaves its list empty.
//
// Its parts: the query's terms (query_terms.h), the full-text list
// (fulltext_list.h), the vector list (vector_list.h, and the scans of
// vectors/), fusion (fusion.h), and where a search reads from
// (search_reader.h).
//
// Runs on the caller's thread and connection and only reads; on a large index
// the scan over the stored vectors is split over a few short-lived helper
// threads, with the same result. What a search keeps between calls
// (search_cache.h) is shared safely between threads, and any call may be made
// from any thread with its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/embed/semantic.h"
#include "recall/search/query_terms.h"
#include "recall/search/search_candidates.h"
#include "recall/search/search_hits.h"
#include "recall/search/vectors/planned_scan.h"

namespace vorn {

// The full-text list: at most 60 turns of conversations that have a
// `sessions` row (in the project when one is given), best bm25 first.
std::vector<FulltextCandidate> fulltext_candidates(Db& db, std::string_view query,
                                                   std::optional<std::string_view> project);

// The vector list: the query embedded from its first 126 tokens, compared with
// every stored vector of conversations that have a `sessions` row (in the
// project when one is given, and then also those without a project when
// include_unscoped); the best window per turn, floor 0.25, at most 60, most
// similar first (ties by session id byte-wise, then turn). Empty when the
// query cannot be embedded. Without a snapshot (inside a transaction, or a
// first search of a scope) the conversations in scope are scanned in the
// shared vector store when it fits the index, the rest read from the table.
std::vector<VectorCandidate> semantic_candidates(Db& db, const EmbeddingModel& model,
                                                 std::string_view query,
                                                 std::optional<std::string_view> project,
                                                 bool include_unscoped,
                                                 VectorScanPlan* plan = nullptr);

// Fuses the two lists and assembles at most `limit` hits from the fused
// ranking (best first; ties by session id byte-wise, then turn).
std::vector<SearchHit> fused_hits(Db& db, const std::vector<FulltextCandidate>& fulltext,
                                  const std::vector<VectorCandidate>& vectors, size_t limit);

// The search: at most `limit` hits in rank order, never more than 120. With no
// model (null) the vector list is empty.
std::vector<SearchHit> hybrid_search(Db& db, const EmbeddingModel* model, std::string_view query,
                                     std::optional<std::string_view> project, size_t limit);

}  // namespace vorn
