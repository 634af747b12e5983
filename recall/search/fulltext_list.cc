#include "recall/search/fulltext_list.h"

#include <algorithm>
#include <map>
#include <utility>

#include "recall/search/fts_rank.h"
#include "recall/search/query_terms.h"

namespace vorn {

namespace {

// Working storage that keeps its memory from one search to the next on a
// thread: a search over a large index otherwise maps and faults in fresh
// memory for every list.
thread_local RankedRows scratch_ranked;

// Where bm25 takes a phrase's row count from when the snapshot keeps counts
// by blocks of rowids: the blocks counted before and unchanged since, and
// those that changed counted again (each a query, which opens the phrase in
// every segment of the index, so only a few: those turns were added to after
// a pass); with more than that, bm25 counts the phrase in one pass over its
// matches and the blocks are kept from it. A word in most turns is in a
// million rows, and counting it whole after every pass that added two turns
// cost more than the search.
class SnapshotPhraseBlocks {
 public:
  SnapshotPhraseBlocks(Db& db, const SearchSnapshot& snap) : db_(db), snap_(snap) {
    usable_ = snap.phrase_blocks && snap.block_changed && snap.rows && !snap.rows->rowids.empty() &&
              snap.rows->rowids.front() >= 0 && snap.block_rows > 0;
    if (!usable_) return;
    counting_.block_rows = snap.block_rows;
    counting_.rows_from_blocks = [this](std::string_view phrase) {
      return rows_from_blocks(phrase);
    };
    counting_.remember_blocks = [this](std::string_view phrase,
                                       const std::vector<int64_t>& blocks) {
      remember_blocks(phrase, blocks);
    };
  }
  const PhraseBlockCounting* counting() const { return usable_ ? &counting_ : nullptr; }

 private:
  int64_t blocks() const { return snap_.rows->rowids.back() / snap_.block_rows + 1; }

  std::optional<int64_t> rows_from_blocks(std::string_view phrase) {
    constexpr size_t kBlocksByQuery = 2;
    const std::vector<uint64_t>& changed = *snap_.block_changed;
    int64_t total = 0;
    std::vector<int64_t> stale;
    for (int64_t b = 0; b < blocks(); b++) {
      uint64_t since = static_cast<size_t>(b) < changed.size() ? changed[b] : 0;
      std::optional<PhraseBlocks::Count> count = snap_.phrase_blocks->find(phrase, b);
      if (count && count->epoch >= since) {
        total += count->rows;
      } else {
        stale.push_back(b);
        if (stale.size() > kBlocksByQuery) return std::nullopt;
      }
    }
    if (!stale.empty()) {
      if (!count_.valid())
        count_ = db_.prepare(
            "SELECT count(*) FROM messages WHERE messages MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
      std::string query = fulltext_query({std::string(phrase)});
      const int64_t rows = snap_.block_rows;
      for (int64_t b : stale) {
        count_.reset();
        count_.bind(1, query).bind(2, b * rows).bind(3, (b + 1) * rows - 1);
        if (!count_.next()) return std::nullopt;
        int64_t n = count_.int64(0);
        snap_.phrase_blocks->remember(phrase, b, {snap_.epoch, n});
        total += n;
      }
      count_.reset();
    }
    return total;
  }

  void remember_blocks(std::string_view phrase, const std::vector<int64_t>& counts) {
    // Blocks past the snapshot's rows (the index changed meanwhile) are not
    // kept: a search that met them is made again.
    for (int64_t b = 0; b < blocks(); b++) {
      int64_t n = static_cast<size_t>(b) < counts.size() ? counts[b] : 0;
      snap_.phrase_blocks->remember(phrase, b, {snap_.epoch, n});
    }
  }

  Db& db_;
  const SearchSnapshot& snap_;
  bool usable_ = false;
  PhraseBlockCounting counting_;
  Stmt count_;
};

}  // namespace

std::vector<FulltextRow> fulltext_rows(SearchReader& reader, const std::vector<std::string>& terms,
                                       std::optional<std::string_view> project) {
  if (terms.empty()) return {};
  std::string query = fulltext_query(terms);
  RowTokenCounts counts;
  const SearchSnapshot* snap = reader.snapshot();
  if (snap && snap->rows) counts = {snap->rows->rowids, snap->rows->tokens};
  RankedRows& heap = scratch_ranked;
  std::optional<SnapshotPhraseBlocks> blocks;
  if (snap) blocks.emplace(reader.db(), *snap);
  if (!rank_matches(reader.db(), query, terms, snap && snap->rows ? &counts : nullptr,
                    snap ? snap->phrase_counts.get() : nullptr, heap,
                    blocks ? blocks->counting() : nullptr))
    return {};

  // Best bm25 first; rows of equal score in the order FTS5 gives them
  // (ascending rowid). The rows are taken in that order until 60 join a
  // conversation in scope, which is what ordering the joined and filtered
  // rows and keeping the first 60 gives.
  auto after = [](const RankedRow& a, const RankedRow& b) {
    return a.score > b.score || (a.score == b.score && a.rowid > b.rowid);
  };
  std::make_heap(heap.begin(), heap.end(), after);
  std::vector<FulltextRow> out;
  std::map<CandidateKey, int64_t> rowids;
  size_t taken = 0;
  while (taken < SEARCH_LIST_CANDIDATES && !heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    int64_t rowid = heap.back().rowid;
    heap.pop_back();
    bool readable = true;
    std::optional<std::string> session = reader.row_session(rowid, readable);
    if (!session || !in_scope(reader.join_info(*session), project, false)) continue;
    taken++;
    // A session id stored as a number joins by its text but does not read
    // as one: the row takes its place and is then left out.
    if (!readable) continue;
    if (reader.rows_trusted() && !reader.row_in(rowid, *session)) {
      reader.mark_broken();  // the snapshot placed the row wrongly
      continue;
    }
    std::optional<int64_t> ord = reader.ord_of(*session, rowid);
    if (!ord) continue;
    CandidateKey key{std::move(*session), *ord};
    rowids.emplace(key, rowid);
    out.push_back({std::move(key), rowid});
  }
  reader.set_fulltext(std::move(query), std::move(rowids));
  // Memory kept for the next search on this thread, up to what an ordinary
  // search needs: a word found in most turns of a large index would leave
  // tens of megabytes in every server.
  if (heap.capacity() > (size_t{1} << 16)) RankedRows().swap(heap);
  return out;
}

}  // namespace vorn
