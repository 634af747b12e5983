/*
 * Remembers per-phrase row counts in two mutex-guarded maps, one per phrase and one per phrase and
 * rowid block with the epoch of each count. Each `find` returns nullopt when nothing was
 * remembered.
 */
#include "recall/search/snapshot/phrase_counts.h"

namespace vorn {

std::optional<int64_t> PhraseCounts::find(std::string_view phrase) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = rows_.find(std::string(phrase));
  if (it == rows_.end()) return std::nullopt;
  return it->second;
}

void PhraseCounts::remember(std::string_view phrase, int64_t rows) {
  std::lock_guard<std::mutex> lock(mu_);
  // emplace keeps the first count stored for a phrase, so a second `remember` of the same phrase
  // leaves the earlier value in place.
  rows_.emplace(std::string(phrase), rows);
}

std::optional<PhraseBlocks::Count> PhraseBlocks::find(std::string_view phrase,
                                                     int64_t block) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(std::string(phrase));
  if (it == counts_.end()) return std::nullopt;
  auto b = it->second.find(block);
  if (b == it->second.end()) return std::nullopt;
  return b->second;
}

void PhraseBlocks::remember(std::string_view phrase, int64_t block, Count count) {
  // A server asked for many different words over its life keeps the counts
  // of the last few thousand.
  constexpr size_t kMostPhrases = 4096;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(std::string(phrase));
  if (it == counts_.end()) {
    // At the limit, a new phrase clears every remembered phrase at once rather than only the
    // oldest, so the map starts empty again.
    if (counts_.size() >= kMostPhrases) counts_.clear();
    it = counts_.emplace(std::string(phrase), std::unordered_map<int64_t, Count>()).first;
  }
  // Unlike PhraseCounts, a later count for the same phrase and block overwrites the earlier one.
  it->second[block] = count;
}

}  // namespace vorn
