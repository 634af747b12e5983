// What vorn-mcp keeps for its whole run: the one index connection, opened at
// start and never retried, and where the embedding model comes from (loaded on
// the first search that needs it, then kept). Everything else lives for one
// request.
//
// With `warm_up`, the first "initialize" also starts a helper thread that
// loads the model and reads the index into the search snapshot
// (search_cache.h) on connections of its own, so that the first search finds
// both ready; no answer waits for it, and a search that comes first simply
// waits for what it needs as it would without it.
// Not thread-safe: it belongs to the server's single thread.
#pragma once

#include <optional>
#include <thread>
#include <string>

#include "base/sqlite/sqlite_db.h"
#include "recall/embed/semantic.h"

namespace vorn {

// Gives the model, or null when there is none; called only when a search
// needs it. The default is the process-wide cell.
using ModelSource = const EmbeddingModel* (*)();

struct ServerState {
  std::optional<Db> db;  // none when the index could not be opened
  // Why an index file that exists could not be opened, as the tools and
  // resources say it; empty when there is none to open.
  std::string index_problem;
  ModelSource model = load_model;
  bool warm_up = false;
  std::thread warmer;

  ServerState() = default;
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;
  ~ServerState() {
    if (warmer.joinable()) warmer.join();
  }
};

// Starts the helper thread of `warm_up` once; nothing without an index.
void start_warm_up(ServerState& state);

}  // namespace vorn
