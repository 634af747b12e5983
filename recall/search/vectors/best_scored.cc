/*
 * Compares the query with one conversation's windows in one batch, then walks the rows by turn,
 * since a turn's windows lie together, and offers each turn's best window once, skipping turns
 * below the floor.
 */
#include "recall/search/vectors/best_scored.h"

#include "recall/embed/semantic.h"

namespace vorn {

void offer_range(const VectorRun& run, const VectorRun::Range& range, const float* q,
                 const std::string* session, std::vector<float>& sims, BestScored& best) {
  uint32_t begin = range.begin, end = range.end;
  sims.resize(end - begin);
  embedding_similarities(q, run.data + size_t{begin} * EMBED_DIMS, end - begin, sims.data());
  for (uint32_t i = begin; i < end;) {
    int64_t ord = run.rows[i].ord;
    float top = sims[i - begin];
    int64_t win = run.rows[i].win;
    // A strict greater-than keeps the earlier window when two are equal.
    for (i++; i < end && run.rows[i].ord == ord; i++) {
      if (sims[i - begin] > top) {
        top = sims[i - begin];
        win = run.rows[i].win;
      }
    }
    if (top >= SEARCH_SIMILARITY_FLOOR) best.offer({top, session, ord, win});
  }
}

}  // namespace vorn
