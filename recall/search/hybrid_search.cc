#include "recall/search/hybrid_search.h"

#include <map>
#include <string>
#include <utility>

#include "base/standing_workers.h"
#include "recall/search/fulltext_list.h"
#include "recall/search/fusion.h"
#include "recall/search/query_terms.h"
#include "recall/search/search_reader.h"
#include "recall/search/vector_list.h"
#include "recall/search/vectors/snapshot_scan.h"

namespace vorn {

namespace {

// How much of the vectors a search wants in memory: all of them for a search
// over everything; for one project, only once the file has been searched
// before (a process searching once reads the project's vectors directly).
SnapshotPart vectors_part(std::optional<std::string_view> project) {
  return project ? SnapshotPart::ON_REUSE : SnapshotPart::BUILD;
}

// Runs a search against a snapshot and, when the index turned out to change
// meanwhile (or disagree with it), once more on the connection alone.
// A snapshot whose shared store turned out damaged is made once more, its
// vectors read from the index.
template <typename Fn>
auto with_reader(Db& db, SnapshotPart rows, SnapshotPart vectors, Fn fn) {
  for (int attempt = 0; attempt < 2; attempt++) {
    std::shared_ptr<const SearchSnapshot> snap = search_snapshot(db, rows, vectors);
    SearchReader reader(db, snap);
    auto result = fn(reader);
    if (reader.confirm()) return result;
    if (!reader.found_damage()) break;
  }
  SearchReader direct(db, nullptr);
  return fn(direct);
}

}  // namespace

std::vector<FulltextCandidate> fulltext_candidates(Db& db, std::string_view query,
                                                   std::optional<std::string_view> project) {
  std::vector<std::string> terms = query_terms(query);
  if (terms.empty()) return {};
  return with_reader(db, SnapshotPart::BUILD, SnapshotPart::NONE, [&](SearchReader& r) {
    std::vector<FulltextCandidate> out;
    for (FulltextRow& row : fulltext_rows(r, terms, project)) {
      std::string excerpt;
      if (r.excerpt(row.key, excerpt)) out.push_back({std::move(row.key), std::move(excerpt)});
    }
    return out;
  });
}

std::vector<VectorCandidate> semantic_candidates(Db& db, const EmbeddingModel& model,
                                                 std::string_view query,
                                                 std::optional<std::string_view> project,
                                                 bool include_unscoped, VectorScanPlan* plan) {
  if (plan && plan->threads) plan->threads->expect_query();
  std::optional<std::vector<float>> q = embed_query(model, query);
  if (!q) return {};
  return with_reader(db, SnapshotPart::NONE, vectors_part(project), [&](SearchReader& r) {
    return vector_list(r, *q, project, include_unscoped, plan);
  });
}

std::vector<SearchHit> fused_hits(Db& db, const std::vector<FulltextCandidate>& fulltext,
                                  const std::vector<VectorCandidate>& vectors, size_t limit) {
  if (limit == 0 || (fulltext.empty() && vectors.empty())) return {};
  std::vector<CandidateKey> keys;
  std::map<CandidateKey, std::string> excerpts;
  for (const FulltextCandidate& c : fulltext) {
    keys.push_back(c.key);
    excerpts.emplace(c.key, c.excerpt);
  }
  return with_reader(db, SnapshotPart::BUILD, SnapshotPart::NONE, [&](SearchReader& r) {
    r.give_excerpts(excerpts);
    return fuse(r, keys, vectors, limit);
  });
}

std::vector<SearchHit> hybrid_search(Db& db, const EmbeddingModel* model, std::string_view query,
                                     std::optional<std::string_view> project, size_t limit) {
  if (limit == 0) return {};
  std::vector<std::string> terms = query_terms(query);
  // The query is embedded once, when first needed: on the helper thread
  // below, or on this one.
  std::optional<std::vector<float>> q;
  bool embedded = false;
  auto embed = [&] {
    if (!std::exchange(embedded, true) && model) q = embed_query(*model, query);
    return q.has_value();
  };
  if (terms.empty() && !embed()) return {};
  SnapshotPart vectors = model ? vectors_part(project) : SnapshotPart::NONE;
  return with_reader(db, SnapshotPart::BUILD, vectors, [&](SearchReader& r) {
    // With the vectors in memory, the query is embedded and compared with
    // them on a standing thread while this one makes the full-text list on the
    // connection: a query of several common words costs about the slower of
    // the two lists, not both.
    const SearchSnapshot* snap = r.snapshot();
    bool in_memory = model && snap && snap->vectors;
    std::vector<FulltextRow> fulltext;
    std::optional<std::vector<VectorCandidate>> scanned;
    run_side_by_side(in_memory ? 2 : 1, 1, [&](size_t part) {
      if (part == 0)
        fulltext = fulltext_rows(r, terms, project);
      else if (embed())
      {
        if (std::optional<std::vector<Scored>> best =
                vector_list_snapshot(*snap, q->data(), project, false))
          scanned = vector_candidates(*best);
      }
    });
    std::vector<VectorCandidate> vectors;
    if (!in_memory) {
      if (embed()) vectors = vector_list(r, *q, project, false);
    } else if (scanned) {
      vectors = std::move(*scanned);
    } else if (q) {
      damaged_vectors(r, *snap);
    }
    return fuse(r, keys_of(fulltext), vectors, limit);
  });
}

}  // namespace vorn
