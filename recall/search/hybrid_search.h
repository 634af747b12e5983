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
#include "recall/search/search_hits.h"

namespace vorn {

// At most this many candidates come from each of the two lists.
inline constexpr size_t SEARCH_LIST_CANDIDATES = 60;
// Vector candidates below this similarity are dropped (the floor itself stays).
inline constexpr float SEARCH_SIMILARITY_FLOOR = 0.25f;
// The fusion constant: the turn at rank r of a list scores 1 / (r + 60 + 1).
inline constexpr float SEARCH_FUSION_CONSTANT = 60.0f;

// A query's distinct terms beyond this many are ignored.
inline constexpr size_t SEARCH_MAX_TERMS = 64;

// The query's search terms in order, one per whitespace-separated word: an
// ASCII character other than a letter, a digit or "-", a C1 control or a
// malformed byte separates the word's parts, which the term keeps in order
// with one blank between them (other characters stay in their part, for the
// index's tokenizer to judge as it judged the turns); parts of ASCII
// punctuation alone, and words without a letter or digit, are skipped; case
// is kept.
// "don't R&D re-use! phx.server" gives "don t", "R D", "re-use", "phx server".
// A term met again (ASCII letters in either case) is left out, and only the
// first SEARCH_MAX_TERMS distinct terms are kept.
std::vector<std::string> query_terms(std::string_view query);

// The FTS5 query that requires every term: each term as a quoted phrase,
// joined by spaces (a term of several parts, hyphenated or not, is a phrase
// of its parts: they must occur together and in order).
std::string fulltext_query(const std::vector<std::string>& terms);

// A turn matching every term, with its excerpt (matched words between « and »,
// cut ends marked …, at most 18 tokens).
struct FulltextCandidate {
  CandidateKey key;
  std::string excerpt;
};

// A turn whose stored vector is close to the query: the window that matched
// best and its similarity.
struct VectorCandidate {
  CandidateKey key;
  int64_t win = 0;
  float similarity = 0;
};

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
                                                 struct VectorScanPlan* plan = nullptr);

// A search of vectors made in two steps by a process that answers one query
// (the prompt hook) without a snapshot: plan_vector_scan reads everything
// but the query's vector (the shared store's conversations in scope, and the
// vectors to compare from the table) and can run while the model loads;
// semantic_candidates given the plan then reads the conversations in scope
// from the store and compares. The plan is used only on the connection and
// scope it was made for, at the same state of the index (made and used inside
// one read transaction); otherwise the search plans again. Null when there is
// no usable shared store (the search then reads the table).
struct VectorScanPlan;
std::shared_ptr<VectorScanPlan> plan_vector_scan(Db& db, std::optional<std::string_view> project,
                                                 bool include_unscoped);
// Starts the threads that will scan the plan's parts (one each), which
// meanwhile check the store's part of the plan and bring it into this
// process's mapping of the store, up to `budget` bytes, until the query's
// vector is about to be known: what the scan then checks and brings in is
// the rest. Returns at once. Nothing read ahead is trusted past a change of
// the store's file (the scan looks at it first and last).
void read_scan_plan_ahead(VectorScanPlan& plan, size_t budget);
// The conversations of the plan's store in scope, those with the most
// vectors first (the likeliest to hold what the query finds), at most `most`.
std::vector<std::string> planned_conversations(const VectorScanPlan& plan, size_t most);

// Fuses the two lists and assembles at most `limit` hits from the fused
// ranking (best first; ties by session id byte-wise, then turn).
std::vector<SearchHit> fused_hits(Db& db, const std::vector<FulltextCandidate>& fulltext,
                                  const std::vector<VectorCandidate>& vectors, size_t limit);

// The search: at most `limit` hits in rank order, never more than 120. With no
// model (null) the vector list is empty.
std::vector<SearchHit> hybrid_search(Db& db, const EmbeddingModel* model, std::string_view query,
                                     std::optional<std::string_view> project, size_t limit);

}  // namespace vorn
