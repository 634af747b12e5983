// A vector scan planned before the query's vector is known (the prompt
// hook's, without a snapshot): the shared store mapped, its conversations in
// scope in the order they lie, the vectors to compare from the table, and the
// parts the scan is split into. How the plan is made, where its vectors lie,
// and how one part is compared with the query.
//
// A plan is immutable once made and may be read from many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/files/shared_store.h"
#include "base/sqlite/sqlite_db.h"
#include "recall/search/stores/snapshot_sessions.h"
#include "recall/search/stores/vector_cache.h"
#include "recall/search/vectors/best_scored.h"

namespace vorn {

// What a vector search of one scope without a snapshot reads before it has
// the query's vector (see plan_vector_scan): the shared store mapped, its
// conversations in scope in the order they lie, and the vectors to compare
// from the table (those added since the store was made, and those of the
// conversations a removal touched since), copied.
struct ScanPlan {
  std::optional<std::string> project;
  bool include_unscoped = false;
  std::optional<std::string> file;
  int64_t version = -1;  // the connection's data version the plan was made at
  std::shared_ptr<const VectorBase> base;
  std::unordered_set<std::string, SnapshotSessions::Hash, std::equal_to<>> scope;
  std::vector<std::pair<uint32_t, const std::string*>> in_store;
  struct Added {
    const std::string* session;
    int64_t ord, win;
    size_t at;  // into `data`
  };
  std::vector<Added> added;  // each turn's rows in the order stored
  std::vector<int8_t> data;
  // The vectors of `in_store` numbered one after the other: where each
  // conversation's first lies (and, last, how many there are), and where
  // each part of the scan begins and ends (parts of about equal numbers of
  // vectors, more of them than threads, handed out to the threads that scan
  // side by side, each beginning at a turn's first window: a turn's windows
  // are compared by one part).
  std::vector<size_t> starts;
  std::vector<size_t> cuts;
};


// The plan, or none when there is no usable store (missing, stale or
// damaged), or a turn has vectors both in it and among those added since (the
// caller then reads the table).
std::unique_ptr<ScanPlan> make_scan_plan(Db& db, std::optional<std::string_view> project,
                                         bool include_unscoped);

// The connection's data version (PRAGMA data_version); none when unread.
std::optional<int64_t> connection_version(Db& db);

// The conversation of `in_store` that holds the plan's vector g.
size_t conversation_at(const ScanPlan& plan, size_t g);

// Where in the store's run the plan's vector g lies.
size_t run_row(const ScanPlan& plan, size_t i, size_t g);

// Whether the rows and vectors [begin, end) of the store's run hold what the
// writer wrote (each piece checked once in the life of the mapping; the
// record beside the store spares hashing what another process found whole).
bool verify_rows(const SharedStore& store, const VectorRun& run, size_t begin, size_t end);


// Compares the query with part p of the plan's vectors where they lie in the
// mapping, under its guard, each stretch checked first (at no cost where it
// was checked already, ahead of the query). False when a piece fails its
// check or a read met the file cut.
bool scan_plan_part(const ScanPlan& plan, size_t p, const float* q, BestScored& best);

}  // namespace vorn
