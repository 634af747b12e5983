// The vector list of a search without a snapshot, read from the shared store
// beside the index: planned while the model loads (scan_plan.h), brought in
// and scanned by the plan's threads (scan_threads.h) once the query's vector
// is known, or scanned side by side on the standing threads then.
//
// A plan serves one connection and scope at one state of the index; its
// threads serve one query.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/vectors/best_scored.h"
#include "recall/search/vectors/scan_plan.h"
#include "recall/search/vectors/scan_threads.h"

namespace vorn {

// A search of vectors made in two steps by a process that answers one query
// (the prompt hook) without a snapshot: plan_vector_scan reads everything
// but the query's vector (the shared store's conversations in scope, and the
// vectors to compare from the table) and can run while the model loads;
// semantic_candidates given the plan then reads the conversations in scope
// from the store and compares. The plan is used only on the connection and
// scope it was made for, at the same state of the index (made and used inside
// one read transaction); otherwise the search plans again. Null when there is
// no usable shared store (the search then reads the table).
struct VectorScanPlan {
  std::unique_ptr<ScanPlan> scan;  // never null
  // The work that brings the parts in ahead of the query and scans them
  // once it is known (read_scan_plan_ahead); none when it was not started.
  // Declared last: it reads the rest, and is stopped first.
  std::unique_ptr<PlanScanThreads> threads;
};
std::shared_ptr<VectorScanPlan> plan_vector_scan(Db& db, std::optional<std::string_view> project,
                                                 bool include_unscoped);
// Starts checking the store's part of the plan and bringing it into this
// process's mapping of the store, on the standing threads free now, up to
// `budget` bytes, until the query's vector is about to be known: what the
// scan then checks and brings in is the rest. Returns at once. Nothing read ahead is trusted past a change of
// the store's file (the scan looks at it first and last).
void read_scan_plan_ahead(VectorScanPlan& plan, size_t budget);
// The conversations of the plan's store in scope, those with the most
// vectors first (the likeliest to hold what the query finds), at most `most`.
std::vector<std::string> planned_conversations(const VectorScanPlan& plan, size_t most);

// The best candidates of a plan, best first: the same list as a read of the
// table gives. None when a piece of the store fails its check, or the file was
// cut or changed by another program while it was read. The parts are scanned
// by the plan's threads when it has them (for its first query), else side by
// side. Their session ids point into the plan.
std::optional<std::vector<Scored>> run_scan_plan(const ScanPlan& plan, PlanScanThreads* threads,
                                                 const float* q);

}  // namespace vorn
