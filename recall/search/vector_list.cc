#include "recall/search/vector_list.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "recall/embed/wordpiece.h"
#include "recall/search/vectors/snapshot_scan.h"

namespace vorn {

std::vector<VectorCandidate> vector_candidates(const std::vector<Scored>& best) {
  std::vector<VectorCandidate> out;
  for (const Scored& c : best) out.push_back({{*c.session, c.ord}, c.win, c.similarity});
  return out;
}

std::vector<VectorCandidate> vector_list_direct(Db& db, const float* q,
                                                std::optional<std::string_view> project,
                                                bool include_unscoped) {
  // Without a scope every vector is read; with one, only the vectors of the
  // conversations in scope, found through the vectors' key. The same rows
  // either way; rowids keep the tie between two windows independent of the
  // order they come in.
  Stmt st = project ? db.prepare(
                          "SELECT v.session_id, v.ord, v.win, v.vec, v.rowid FROM sessions s "
                          "CROSS JOIN vectors v ON v.session_id = s.session_id "
                          "WHERE s.project_path = ?1 OR (?2 AND s.project_path = '')")
                    : db.prepare(
                          "SELECT v.session_id, v.ord, v.win, v.vec, v.rowid FROM vectors v "
                          "JOIN sessions s ON s.session_id = v.session_id");
  if (project) st.bind(1, *project).bind(2, include_unscoped ? 1 : 0);
  struct Best {
    float similarity;
    int64_t win;
    int64_t rowid;
  };
  std::map<CandidateKey, Best> best;
  int8_t stored[EMBED_DIMS];
  while (st.next()) {
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_INTEGER ||
        st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_BLOB)
      continue;
    std::string_view blob = st.blob_view(3);
    size_t n = std::min(blob.size(), EMBED_DIMS);
    std::memcpy(stored, blob.data(), n);
    std::memset(stored + n, 0, EMBED_DIMS - n);
    float sim = embedding_similarity_dims(q, stored);
    if (sim < SEARCH_SIMILARITY_FLOOR) continue;
    Best b{sim, st.int64(2), st.int64(4)};
    auto [it, fresh] = best.try_emplace(CandidateKey{st.text(0), st.int64(1)}, b);
    // An equal similarity keeps the window stored first.
    if (!fresh && (sim > it->second.similarity ||
                   (sim == it->second.similarity && b.rowid < it->second.rowid)))
      it->second = b;
  }
  BestScored top;
  for (const auto& [key, b] : best) top.offer({b.similarity, &key.session_id, key.ord, b.win});
  return vector_candidates(top.sorted());
}

std::optional<std::vector<float>> embed_query(const EmbeddingModel& model, std::string_view query) {
  std::vector<uint32_t> ids = wordpiece_encode(query, EMBED_WINDOW_TOKENS);
  std::optional<std::vector<float>> v = embed_window(model, ids);
  if (v) v->resize(EMBED_DIMS, 0.0f);
  return v;
}

namespace {

// The vector list read from the shared store beside the index, for a search
// without a snapshot (a process that answers one prompt or one query): it
// maps the store and checks and scans only the conversations in scope; the
// vectors stored since the store was made are read from the index. The same
// list as vector_list_direct gives. None when the store is missing, stale,
// damaged, or cut or rewritten by another program while it was read, or a
// turn has vectors both in it and among those added since (the caller then
// reads the table).
std::optional<std::vector<VectorCandidate>> vector_list_store(
    Db& db, const float* q, std::optional<std::string_view> project, bool include_unscoped,
    VectorScanPlan* given) {
  std::unique_ptr<ScanPlan> made;
  const ScanPlan* plan = given ? given->scan.get() : nullptr;
  // A plan made for another file, scope or state of the index is not used.
  if (plan) {
    const char* name = sqlite3_db_filename(db.get(), "main");
    std::optional<int64_t> version = connection_version(db);
    bool same_scope = project ? plan->project == *project : !plan->project;
    if (!name || plan->file != std::string(name) || !version || *version != plan->version ||
        !same_scope || (project && plan->include_unscoped != include_unscoped))
      plan = nullptr;
  }
  if (!plan) {
    made = make_scan_plan(db, project, include_unscoped);
    if (!made) return std::nullopt;
    plan = made.get();
  }
  std::optional<std::vector<Scored>> best =
      run_scan_plan(*plan, plan == made.get() ? nullptr : given->threads.get(), q);
  if (!best) return std::nullopt;
  return vector_candidates(*best);
}

}  // namespace

void damaged_vectors(SearchReader& reader, const SearchSnapshot& snap) {
  store_found_damaged(snap);
  reader.mark_damaged();
}

std::vector<VectorCandidate> vector_list(SearchReader& reader, const std::vector<float>& q,
                                         std::optional<std::string_view> project,
                                         bool include_unscoped, VectorScanPlan* plan) {
  const SearchSnapshot* snap = reader.snapshot();
  if (snap && snap->vectors) {
    if (std::optional<std::vector<Scored>> listed =
            vector_list_snapshot(*snap, q.data(), project, include_unscoped))
      return vector_candidates(*listed);
    damaged_vectors(reader, *snap);
    return {};
  }
  if (std::optional<std::vector<VectorCandidate>> listed =
          vector_list_store(reader.db(), q.data(), project, include_unscoped, plan))
    return std::move(*listed);
  return vector_list_direct(reader.db(), q.data(), project, include_unscoped);
}

}  // namespace vorn
