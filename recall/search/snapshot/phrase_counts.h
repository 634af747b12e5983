// The row counts of full-text phrases a snapshot remembers between searches
// (bm25 needs the count of every phrase of a query, and counting a common
// word reads its whole posting list): for one version of the index, and by
// blocks of rowids for the life of a snapshot.
//
// Thread-safe: both are shared between the searches of a snapshot.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn {

// How many rows each full-text phrase matches, remembered for one version of
// the index (bm25 needs the count of every phrase of a query, and counting a
// common word reads its whole posting list). Safe to share between threads.
class PhraseCounts {
 public:
  std::optional<int64_t> find(std::string_view phrase) const;
  void remember(std::string_view phrase, int64_t rows);

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, int64_t> rows_;
};

// Rowids fall into blocks of this many, by which the rows a phrase matches
// are counted: after turns were added or taken away, only the blocks they lie
// in are counted again.
inline constexpr int64_t PHRASE_BLOCK_ROWS = int64_t{1} << 16;

// How many rows each full-text phrase matches in each block of rowids, and
// when each count was taken (see SearchSnapshot::epoch). Kept for the life of
// a snapshot however it is brought up to date; safe to share between threads.
class PhraseBlocks {
 public:
  struct Count {
    uint64_t epoch = 0;
    int64_t rows = 0;
  };
  std::optional<Count> find(std::string_view phrase, int64_t block) const;
  void remember(std::string_view phrase, int64_t block, Count count);

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::unordered_map<int64_t, Count>> counts_;
};

}  // namespace vorn
