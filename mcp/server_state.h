// What vorn-mcp keeps for its whole run: the one index connection, opened at
// start and never retried. Everything else lives for one request.
// Not thread-safe: it belongs to the server's single thread.
#pragma once

#include <optional>

#include "index/sqlite_db.h"

namespace vorn {

struct ServerState {
  std::optional<Db> db;  // none when the index could not be opened
};

}  // namespace vorn
