// Fusing the two candidate lists of a search into one ranking by reciprocal
// rank (a turn at rank r of a list scores 1 / (r + SEARCH_FUSION_CONSTANT +
// 1), summed over the lists), and assembling the hits of the best.
//
// Belongs to one search on the caller's thread and connection.
#pragma once

#include <cstddef>
#include <vector>

#include "recall/search/fulltext_list.h"
#include "recall/search/search_candidates.h"
#include "recall/search/search_reader.h"

namespace vorn {

// At most `limit` hits from the fused ranking (best first; ties by session id
// byte-wise, then turn).
std::vector<SearchHit> fuse(SearchReader& reader, const std::vector<CandidateKey>& fulltext,
                            const std::vector<VectorCandidate>& vectors, size_t limit);

// The keys of the full-text list, in its order.
std::vector<CandidateKey> keys_of(const std::vector<FulltextRow>& rows);

}  // namespace vorn
