// What vorn-mcp keeps for its whole run: the one index connection, opened at
// start and never retried, and where the embedding model comes from (loaded on
// the first search that needs it, then kept). Everything else lives for one
// request.
// Not thread-safe: it belongs to the server's single thread.
#pragma once

#include <optional>
#include <string>

#include "base/sqlite_db.h"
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
};

}  // namespace vorn
