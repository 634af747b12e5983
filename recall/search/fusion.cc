/*
 * Scores each candidate key by summing its reciprocal-rank terms from both lists in a map, orders
 * the keys by that score, and passes them to assemble_hits along with the set of full-text keys
 * and each vector key's window.
 */
#include "recall/search/fusion.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vorn {

std::vector<SearchHit> fuse(SearchReader& reader, const std::vector<CandidateKey>& fulltext,
                            const std::vector<VectorCandidate>& vectors, size_t limit) {
  std::map<CandidateKey, float> score;
  auto add = [&](const CandidateKey& key, size_t rank) {
    // Ranks are zero-based, so the first entry of a list adds 1 / (SEARCH_FUSION_CONSTANT + 1),
    // and a key first in both lists scores twice that.
    float denominator = (static_cast<float>(rank) + SEARCH_FUSION_CONSTANT) + 1.0f;
    score[key] += 1.0f / denominator;
  };
  std::map<CandidateKey, int64_t> windows;
  for (size_t r = 0; r < fulltext.size(); r++) add(fulltext[r], r);
  for (size_t r = 0; r < vectors.size(); r++) {
    add(vectors[r].key, r);
    // emplace never overwrites, so if a key recurs, the window of its best-ranked entry is kept.
    windows.emplace(vectors[r].key, vectors[r].win);
  }
  std::vector<std::pair<float, CandidateKey>> ranked;
  for (auto& [key, s] : score) ranked.push_back({s, key});
  // Best score first; the map's key order (session id byte-wise, then turn)
  // breaks ties, kept by the stable sort.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<CandidateKey> keys;
  for (auto& r : ranked) keys.push_back(std::move(r.second));
  return assemble_hits(reader.db(), reader, std::move(keys),
                       std::set<CandidateKey>(fulltext.begin(), fulltext.end()), std::move(windows),
                       limit);
}

std::vector<CandidateKey> keys_of(const std::vector<FulltextRow>& rows) {
  std::vector<CandidateKey> out;
  for (const FulltextRow& r : rows) out.push_back(r.key);
  return out;
}

}  // namespace vorn
