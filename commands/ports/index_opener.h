// Opening the index as a port: every command body opens its own connection
// and drops it when it returns. The application and the headless harness open
// the index under the current HOME; tests also use one that never opens, to
// see what each body answers without an index. Implementations must be
// thread-safe (bodies open connections on several threads at once).
#pragma once

#include <optional>

#include "base/sqlite/sqlite_db.h"
#include "index/index_problem.h"

namespace vorn::commands {

class IndexOpener {
 public:
  virtual ~IndexOpener() = default;
  // A new connection (created or migrated as needed), or none.
  virtual std::optional<Db> open() = 0;
  // What keeps the index from being used, with why and where; none when it
  // opens and can be written. Without more to say: not opening, for no
  // reason given and at no known place.
  virtual std::optional<IndexProblem> problem() {
    if (open()) return std::nullopt;
    return IndexProblem{
        .readable = false, .reason = "the data folder or the file cannot be used", .path = ""};
  }
};

// open_index(): the index in the data folder of the current HOME.
class HomeIndex : public IndexOpener {
 public:
  std::optional<Db> open() override;
  std::optional<IndexProblem> problem() override;
};

// Never opens: as when the data folder or the file cannot be used.
class NoIndex : public IndexOpener {
 public:
  std::optional<Db> open() override { return std::nullopt; }
};

}  // namespace vorn::commands
