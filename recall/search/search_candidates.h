// The two candidate lists of a search and how they are fused: what a
// candidate of each holds, and the constants every search shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recall/search/search_hits.h"
#include "recall/search/vectors/best_scored.h"

namespace vorn {

// The fusion constant: the turn at rank r of a list scores 1 / (r + 60 + 1).
inline constexpr float SEARCH_FUSION_CONSTANT = 60.0f;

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

}  // namespace vorn
