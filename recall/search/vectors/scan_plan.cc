#include "recall/search/vectors/scan_plan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "index/removals.h"
#include "recall/search/vectors/snapshot_scan.h"

namespace vorn {

std::optional<int64_t> connection_version(Db& db) {
  Stmt st = db.prepare("PRAGMA data_version");
  if (!st.next()) return std::nullopt;
  return st.int64(0);
}

namespace {

// The parts of a planned scan: many more than the threads that scan them,
// handed out one at a time, so that a thread that gets no processor for a
// while holds up only the small part it took, and any number of threads the
// machine can give at the moment of the query shares the work evenly.
constexpr size_t kPlanPartRows = 8192;
constexpr size_t kMostPlanParts = 256;

}  // namespace

size_t conversation_at(const ScanPlan& plan, size_t g) {
  return static_cast<size_t>(std::upper_bound(plan.starts.begin(), plan.starts.end(), g) -
                             plan.starts.begin()) -
         1;
}

// Where in the store's run the plan's vector g lies.
size_t run_row(const ScanPlan& plan, size_t i, size_t g) {
  return plan.base->run.ranges[plan.in_store[i].first].begin + (g - plan.starts[i]);
}

namespace {

// Numbers the plan's vectors and splits them into the parts of its scan,
// reading the store's rows (under its guard) to begin each part at a turn's
// first window. A long conversation is shared by several parts, so that none
// waits for another.
void cut_scan(ScanPlan& plan) {
  const VectorRun& run = plan.base->run;
  plan.starts.assign(1, 0);
  for (const auto& [k, session] : plan.in_store)
    plan.starts.push_back(plan.starts.back() + (run.ranges[k].end - run.ranges[k].begin));
  const size_t total = plan.starts.back();
  size_t parts = total < kParallelScanRows
                     ? 1
                     : std::clamp<size_t>(total / kPlanPartRows, 1, kMostPlanParts);
  plan.cuts.assign(1, 0);
  for (size_t p = 1; p < parts; p++) {
    size_t g = std::max(plan.cuts.back(), p * total / parts);
    size_t i = conversation_at(plan, g);
    size_t end = plan.starts[i + 1];
    while (g > plan.starts[i] && g < end &&
           run.rows[run_row(plan, i, g)].ord == run.rows[run_row(plan, i, g) - 1].ord)
      g++;
    if (g > plan.cuts.back() && g < total) plan.cuts.push_back(g);
  }
  plan.cuts.push_back(total);
}

}  // namespace

std::unique_ptr<ScanPlan> make_scan_plan(Db& db, std::optional<std::string_view> project,
                                         bool include_unscoped) {
  if (!db.has_extension) return nullptr;
  const char* name = sqlite3_db_filename(db.get(), "main");
  if (!name || !*name) return nullptr;
  ReadTxn txn(db);  // the stamp, the conversations and the added rows of one state
  auto plan = std::make_unique<ScanPlan>();
  if (project) plan->project = std::string(*project);
  plan->include_unscoped = include_unscoped;
  plan->file = name;
  std::optional<int64_t> version = connection_version(db);
  if (!version) return nullptr;
  plan->version = *version;
  Stmt gen = db.prepare(
      "SELECT file_id, removals, (SELECT max(rowid) FROM vectors) FROM index_generation "
      "WHERE id = 1");
  if (!gen.next()) return nullptr;
  int64_t max_rowid = gen.column_type(2) == SQLITE_INTEGER ? gen.int64(2) : 0;
  plan->base = open_vector_cache(vector_cache_path(name), gen.int64(0), gen.int64(1), max_rowid,
                                 VectorCheck::LIST);
  if (!plan->base) return nullptr;
  const VectorBase& base = *plan->base;
  // The conversations whose vectors a removal touched since the store was
  // made are read from the table instead, and so are the vectors added since:
  // those above the store's largest rowid, or above the lowest the largest
  // rowid fell to meanwhile.
  std::unordered_set<std::string, SnapshotSessions::Hash, std::equal_to<>> removed;
  int64_t added_from = base.stamp.last_rowid;
  if (base.stamp.removals != gen.int64(1)) {
    std::optional<std::vector<std::string>> ids =
        sessions_revectored_since(db, base.stamp.removals);
    std::optional<std::optional<int64_t>> top = vector_top_since(db, base.stamp.removals);
    if (!ids || !top) return nullptr;
    removed.insert(ids->begin(), ids->end());
    if (*top) added_from = std::min(added_from, **top);
  }
  // The conversations in scope, as the statement's join sees them.
  Stmt in = project ? db.prepare(
                          "SELECT session_id FROM sessions "
                          "WHERE project_path = ?1 OR (?2 AND project_path = '')")
                    : db.prepare("SELECT session_id FROM sessions");
  if (project) in.bind(1, *project).bind(2, include_unscoped ? 1 : 0);
  auto& scope = plan->scope;
  int rc;
  while ((rc = in.step()) == SQLITE_ROW)
    if (in.column_type(0) == SQLITE_TEXT) scope.emplace(in.text_view(0));
  if (rc != SQLITE_DONE) return nullptr;
  const VectorRun& run = base.run;
  // The store's conversations in scope, in the order they lie in it.
  std::unordered_map<std::string_view, uint32_t> range_of;
  for (uint32_t k = 0; k < run.ranges.size(); k++) {
    std::string_view id = base.ids[run.ranges[k].session];
    auto s = scope.find(id);
    if (s == scope.end() || removed.count(id)) continue;
    range_of.emplace(id, k);
    plan->in_store.emplace_back(k, &*s);
  }
  auto copy_vector = [&](const std::string* session, int64_t ord, int64_t win,
                         std::string_view blob) {
    size_t at = plan->data.size();
    plan->data.resize(at + EMBED_DIMS, 0);
    std::memcpy(plan->data.data() + at, blob.data(), std::min(blob.size(), EMBED_DIMS));
    plan->added.push_back({session, ord, win, at});
  };
  // Each turn's rows in the order stored, so that the first stored wins a
  // tie as it does in the table's order.
  Stmt whole = db.prepare(
      "SELECT ord, win, vec FROM vectors WHERE session_id = ?1 ORDER BY ord, rowid");
  for (const std::string& id : removed) {
    auto s = scope.find(id);
    if (s == scope.end()) continue;
    whole.reset();
    whole.bind(1, id);
    while ((rc = whole.step()) == SQLITE_ROW) {
      if (whole.column_type(0) != SQLITE_INTEGER || whole.column_type(1) != SQLITE_INTEGER ||
          whole.column_type(2) != SQLITE_BLOB)
        continue;
      copy_vector(&*s, whole.int64(0), whole.int64(1), whole.blob_view(2));
    }
    if (rc != SQLITE_DONE) return nullptr;
  }
  Stmt st = db.prepare("SELECT session_id, ord, win, vec FROM vectors WHERE rowid > ?1 "
                       "ORDER BY rowid");
  st.bind(1, added_from);
  // Turns added to conversations the store has: (range, turn).
  std::vector<std::pair<uint32_t, int64_t>> added_to_stored;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_INTEGER ||
        st.column_type(2) != SQLITE_INTEGER || st.column_type(3) != SQLITE_BLOB)
      continue;
    auto s = scope.find(st.text_view(0));
    if (s == scope.end() || removed.count(st.text_view(0))) continue;
    int64_t ord = st.int64(1);
    if (auto r = range_of.find(*s); r != range_of.end()) added_to_stored.emplace_back(r->second, ord);
    copy_vector(&*s, ord, st.int64(2), st.blob_view(3));
  }
  if (rc != SQLITE_DONE) return nullptr;
  // A turn with vectors both in the store and among those added since is not
  // for this reading (the table was rewritten without the counter).
  if (!base.store) return plan;
  const SharedStore& store = *base.store;
  if (!store.intact()) return nullptr;
  bool twice = false;
  auto look = [&] {
    for (const auto& [k, ord] : added_to_stored) {
      const VectorRun::Range& range = run.ranges[k];
      auto first = run.rows.begin() + range.begin, last = run.rows.begin() + range.end;
      auto it = std::lower_bound(first, last, ord,
                                 [](const VectorRow& row, int64_t o) { return row.ord < o; });
      if (it != last && it->ord == ord) {
        twice = true;
        return;
      }
    }
  };
  if (!store.guarded(look) || twice) return nullptr;
  auto cut = [&] { cut_scan(*plan); };
  if (!store.guarded(cut)) return nullptr;
  return plan;
}

bool verify_rows(const SharedStore& store, const VectorRun& run, size_t begin, size_t end) {
  return store.verify(run.rows.data() + begin, (end - begin) * sizeof(VectorRow)) &&
         store.verify(run.data + begin * EMBED_DIMS, (end - begin) * EMBED_DIMS);
}

bool scan_plan_part(const ScanPlan& plan, size_t p, const float* q, BestScored& best) {
  const VectorBase& base = *plan.base;
  const VectorRun& run = base.run;
  const std::vector<size_t>& cuts = plan.cuts;
  std::vector<float> sims;
  bool good = true;
  auto scan = [&] {
    for (size_t g = cuts[p], i = conversation_at(plan, g); g < cuts[p + 1]; i++) {
      const size_t to = std::min(plan.starts[i + 1], cuts[p + 1]);
      if (to == g) continue;
      const size_t from_row = run_row(plan, i, g), to_row = run_row(plan, i, to);
      if (base.store && !verify_rows(*base.store, run, from_row, to_row)) {
        good = false;
        return;
      }
      const VectorRun::Range piece{run.ranges[plan.in_store[i].first].session,
                                   static_cast<uint32_t>(from_row), static_cast<uint32_t>(to_row)};
      offer_range(run, piece, q, plan.in_store[i].second, sims, best);
      g = to;
    }
  };
  if (!base.store) {
    scan();
    return true;
  }
  return base.store->guarded(scan) && good;
}

}  // namespace vorn
