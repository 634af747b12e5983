// Opening the index as a port: every command body opens its own connection
// and drops it when it returns. The application and the headless harness open
// the index under the current HOME; tests also use one that never opens, to
// see what each body answers without an index. Implementations must be
// thread-safe (bodies open connections on several threads at once).
#pragma once

#include <optional>

#include "base/sqlite/sqlite_db.h"

namespace vorn::commands {

class IndexOpener {
 public:
  virtual ~IndexOpener() = default;
  // A new connection (created or migrated as needed), or none.
  virtual std::optional<Db> open() = 0;
};

// open_index(): the index in the data folder of the current HOME.
class HomeIndex : public IndexOpener {
 public:
  std::optional<Db> open() override;
};

// Never opens: as when the data folder or the file cannot be used.
class NoIndex : public IndexOpener {
 public:
  std::optional<Db> open() override { return std::nullopt; }
};

}  // namespace vorn::commands
