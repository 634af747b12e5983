#include "recall/search/vectors/snapshot_scan.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/standing_workers.h"
#include "recall/search/vectors/search_scope.h"

namespace vorn {

namespace {

// One stretch of a scan: conversations [from, to) of a run.
struct ScanPart {
  const VectorRun* run;
  std::span<const uint32_t> sessions;  // the run's numbers as snapshot positions; empty: the same
  size_t from, to;
  const VectorBase* store;  // whose pieces are checked as they are read; null: none
  const SnapshotVectors* dead = nullptr;  // whose dead ranges are passed over (the base)
};

// Scans the vectors of the conversations in scope within one part. A turn's
// vectors all lie in one run (see search_cache.h), together. Each
// conversation's rows and vectors are checked against the store's sums just
// before they are read (once in the life of the mapping), so the first scan
// of a process checks as it goes and a scan of one project checks only that
// project; false when a piece fails its check, or when the mapped file turns
// out cut by another program (the reads of the mapping are guarded: the scan
// then stops at the read that met the cut).
bool scan_part(const SearchSnapshot& snap, const float* q, const ScanPart& part,
               std::optional<std::string_view> project, bool include_unscoped, BestScored& best,
               std::vector<float>& sims) {
  const SnapshotSessions& sessions = *snap.sessions;
  const VectorRun& run = *part.run;
  bool good = true;
  auto scan = [&] {
    for (size_t k = part.from; k < part.to; k++) {
      if (part.dead && part.dead->dead(k)) continue;  // read again into the tail
      const VectorRun::Range& range = run.ranges[k];
      uint32_t s = part.sessions.empty() ? range.session : part.sessions[range.session];
      JoinInfo info{sessions.has_row[s] != 0, sessions.path_is_text[s] != 0,
                    sessions.project_path[s]};
      if (!in_scope(info, project, include_unscoped)) continue;
      if (part.store && !part.store->verify(k, k + 1)) {
        good = false;
        return;
      }
      offer_range(run, range, q, &sessions.ids[s], sims, best);
    }
  };
  if (!part.store || !part.store->store) {
    scan();
    return good;
  }
  return part.store->store->guarded(scan) && good;
}

}  // namespace

std::optional<std::vector<Scored>> vector_list_snapshot(
    const SearchSnapshot& snap, const float* q, std::optional<std::string_view> project,
    bool include_unscoped) {
  const SnapshotVectors& vectors = *snap.vectors;
  // The runs' conversations in the order their vectors lie, so memory is
  // read front to back; split, when there are many, into parts of about
  // equal numbers of vectors scanned side by side. The candidates are
  // ordered afterwards, so neither the order nor the split changes the list.
  VectorRun tail = vectors.tail_run();
  size_t total = vectors.size();
  size_t parts = total < kParallelScanRows
                     ? 1
                     : std::max<size_t>(
                           1, std::min<size_t>(kScanThreads, std::thread::hardware_concurrency()));
  size_t per_part = total / parts + 1;
  std::vector<ScanPart> cuts;
  size_t counted = 0, in_part = 0;
  struct Run {
    const VectorRun* run;
    std::span<const uint32_t> map;
    const VectorBase* store;
    const SnapshotVectors* dead;
  };
  for (auto [run, map, store, dead] :
       {Run{&vectors.base_run, vectors.base_sessions, vectors.base.get(), &vectors},
        Run{&tail, {}, nullptr, nullptr}}) {
    size_t from = 0;
    for (size_t k = 0; k < run->ranges.size(); k++) {
      size_t n = run->ranges[k].end - run->ranges[k].begin;
      if (dead && dead->dead(k)) n = 0;
      counted += n;
      in_part += n;
      if (in_part >= per_part && k + 1 < run->ranges.size()) {
        cuts.push_back({run, map, from, k + 1, store, dead});
        from = k + 1;
        in_part = 0;
      }
    }
    if (from < run->ranges.size())
      cuts.push_back({run, map, from, run->ranges.size(), store, dead});
  }
  (void)counted;
  // The mapped store, when another program changed it since it was mapped,
  // is not read at all; changed while it was read, the list is not used.
  const SharedStore* store = vectors.base ? vectors.base->store.get() : nullptr;
  if (store && !store->intact()) return std::nullopt;
  std::vector<BestScored> best(std::max<size_t>(cuts.size(), 1));
  std::vector<std::vector<float>> sims(best.size());
  std::atomic<bool> damaged{false};
  auto scan = [&](size_t p) {
    if (!scan_part(snap, q, cuts[p], project, include_unscoped, best[p], sims[p])) damaged = true;
  };
  run_side_by_side(cuts.size(), cuts.size() - 1, scan);
  if (damaged || (store && !store->intact())) return std::nullopt;
  for (size_t p = 1; p < best.size(); p++) best[0].merge(best[p]);
  return best[0].sorted();
}

}  // namespace vorn
