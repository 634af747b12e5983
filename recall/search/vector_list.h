// The vector list of a search: the query embedded, and compared with the
// vectors of the conversations in scope where they are at hand: the
// snapshot's (vectors/snapshot_scan.h), else the shared store's, planned
// ahead or not (vectors/planned_scan.h), else the table's. Every way gives the
// same list.
//
// Belongs to one search on the caller's thread and connection.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/embed/semantic.h"
#include "recall/search/search_candidates.h"
#include "recall/search/search_reader.h"
#include "recall/search/vectors/best_scored.h"
#include "recall/search/vectors/planned_scan.h"

namespace vorn {

// The candidates of a scan's best, in its order.
std::vector<VectorCandidate> vector_candidates(const std::vector<Scored>& best);

// The vector list read from the table.
std::vector<VectorCandidate> vector_list_direct(Db& db, const float* q,
                                                std::optional<std::string_view> project,
                                                bool include_unscoped);

// The query's vector, or none when the model gives nothing.
std::optional<std::vector<float>> embed_query(const EmbeddingModel& model, std::string_view query);

// The shared store was damaged after it was mapped: the search is made again
// on a snapshot that reads the vectors from the index (and writes the store
// anew).
void damaged_vectors(SearchReader& reader, const SearchSnapshot& snap);

// The vector list of the search, from the snapshot when the reader has one
// with vectors, else from the shared store (with `plan` when it was made for
// this connection, scope and state of the index), else from the table.
std::vector<VectorCandidate> vector_list(SearchReader& reader, const std::vector<float>& q,
                                         std::optional<std::string_view> project,
                                         bool include_unscoped, VectorScanPlan* plan = nullptr);

}  // namespace vorn
