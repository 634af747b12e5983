/*
 * Runs a planned vector scan: each part of the store's run fills its own BestScored, on the plan's
 * threads or side by side here, and the results are merged with the table's copied vectors. It
 * also makes plans, starts their read-ahead and ranks their conversations by size.
 */
#include "recall/search/vectors/planned_scan.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "base/standing_workers.h"
#include "recall/embed/semantic.h"

namespace vorn {

std::optional<std::vector<Scored>> run_scan_plan(const ScanPlan& plan, PlanScanThreads* threads,
                                                 const float* q) {
  const VectorBase& base = *plan.base;
  const std::vector<size_t>& cuts = plan.cuts;
  // One BestScored per part: cut_scan always leaves at least two bounds, e.g. cuts {0, 8192,
  // 16384} gives two parts.
  std::vector<BestScored> bests(cuts.size() - 1);
  // The store is checked before any part and again after all of them, so a file cut or changed
  // meanwhile gives none.
  if (base.store && !base.store->intact()) return std::nullopt;
  std::optional<bool> threaded = threads ? threads->run(q, bests) : std::nullopt;
  bool good = threaded.value_or(true);
  // When the threads give no answer, the parts are scanned here, and a failed part is recorded
  // through an atomic flag because parts run concurrently.
  if (!threaded) {
    std::atomic<bool> damaged{false};
    run_side_by_side(bests.size(), scan_helpers(bests.size()), [&](size_t p) {
      if (!scan_plan_part(plan, p, q, bests[p])) damaged = true;
    });
    good = !damaged;
  }
  if (!good || (base.store && !base.store->intact())) return std::nullopt;
  BestScored best;
  for (const BestScored& b : bests) best.merge(b);
  // The vectors from the table, best window of each turn (the first stored
  // on a tie, as the statement keeps it).
  struct Added {
    float similarity;
    int64_t win;
  };
  std::map<std::pair<const std::string*, int64_t>, Added> added;
  for (const ScanPlan::Added& a : plan.added) {
    float sim = embedding_similarity_dims(q, plan.data.data() + a.at);
    // A strict greater-than keeps the first row read on a tie, as the table's order does.
    auto [it, fresh] = added.try_emplace({a.session, a.ord}, Added{sim, a.win});
    if (!fresh && sim > it->second.similarity) it->second = {sim, a.win};
  }
  for (const auto& [key, a] : added)
    if (a.similarity >= SEARCH_SIMILARITY_FLOOR)
      best.offer({a.similarity, key.first, key.second, a.win});
  return best.sorted();
}

std::shared_ptr<VectorScanPlan> plan_vector_scan(Db& db, std::optional<std::string_view> project,
                                                 bool include_unscoped) {
  std::unique_ptr<ScanPlan> scan = make_scan_plan(db, project, include_unscoped);
  if (!scan) return nullptr;
  auto plan = std::make_shared<VectorScanPlan>();
  plan->scan = std::move(scan);
  return plan;
}

void read_scan_plan_ahead(VectorScanPlan& plan, size_t budget) {
  const ScanPlan& scan = *plan.scan;
  // Nothing is read ahead without a mapped store or conversations in scope, and threads start at
  // most once.
  if (!scan.base || !scan.base->store || scan.in_store.empty() || plan.threads) return;
  plan.threads = std::make_unique<PlanScanThreads>(scan, budget);
}

std::vector<std::string> planned_conversations(const VectorScanPlan& planned, size_t most) {
  const ScanPlan& plan = *planned.scan;
  std::vector<std::pair<size_t, size_t>> by_size;  // (vectors, place in in_store)
  // starts holds one entry more than in_store, so each difference is one conversation's vector
  // count.
  for (size_t i = 0; i + 1 < plan.starts.size(); i++)
    by_size.emplace_back(plan.starts[i + 1] - plan.starts[i], i);
  most = std::min(most, by_size.size());
  std::partial_sort(by_size.begin(), by_size.begin() + most, by_size.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (size_t k = 0; k < most; k++) out.push_back(*plan.in_store[by_size[k].second].second);
  return out;
}

}  // namespace vorn
