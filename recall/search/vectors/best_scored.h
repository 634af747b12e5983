// The vector candidates a scan keeps: the best SEARCH_LIST_CANDIDATES turns
// by similarity to the query, each at its best window, above the floor. The
// order is total (similarity, then session id byte-wise, then turn), so the
// set kept does not depend on the order the scans offer them in, nor on how
// a scan is split between threads.
//
// A BestScored belongs to one thread; merge() joins those of several.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recall/search/stores/vector_run.h"

namespace vorn {

// At most this many candidates come from each of the two lists.
inline constexpr size_t SEARCH_LIST_CANDIDATES = 60;
// Vector candidates below this similarity are dropped (the floor itself stays).
inline constexpr float SEARCH_SIMILARITY_FLOOR = 0.25f;

struct Scored {
  float similarity;
  const std::string* session;
  int64_t ord;
  int64_t win;
};

inline bool scored_before(const Scored& a, const Scored& b) {
  if (a.similarity != b.similarity) return a.similarity > b.similarity;
  if (a.session != b.session) {
    int c = a.session->compare(*b.session);
    if (c != 0) return c < 0;
  }
  return a.ord < b.ord;
}

// The best SEARCH_LIST_CANDIDATES of the candidates offered, kept as a heap
// whose front is the worst of them. The order is total, so the set kept does
// not depend on the order of the offers.
class BestScored {
 public:
  void offer(const Scored& c) {
    if (heap_.size() < SEARCH_LIST_CANDIDATES) {
      heap_.push_back(c);
      std::push_heap(heap_.begin(), heap_.end(), scored_before);
    } else if (scored_before(c, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), scored_before);
      heap_.back() = c;
      std::push_heap(heap_.begin(), heap_.end(), scored_before);
    }
  }
  void merge(const BestScored& other) {
    for (const Scored& c : other.heap_) offer(c);
  }
  // Best first.
  std::vector<Scored> sorted() const {
    std::vector<Scored> out = heap_;
    std::sort(out.begin(), out.end(), scored_before);
    return out;
  }

 private:
  std::vector<Scored> heap_;
};

// Offers each turn of one conversation's range of `run` once, at its best
// window's similarity to `q` (an equal similarity keeps the window read first).
void offer_range(const VectorRun& run, const VectorRun::Range& range, const float* q,
                 const std::string* session, std::vector<float>& sims, BestScored& best);

}  // namespace vorn
