// Test support: a fresh index under a temporary home, and small conversations
// stored in it the way the indexing pass stores them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/temp_home.h"

namespace vorn::testing {

struct IndexFixture {
  TempHome home;
  Db db;
  IndexFixture();

  // Stores a session and its turns ({role, body} pairs); turns is set from them.
  void add(Session s, const std::vector<Turn>& turns);
  // Members join one millisecond apart, later calls later.
  void add_thread(const std::string& id, const std::string& title,
                  const std::vector<std::pair<std::string, std::string>>& members);  // {session, source}
  int64_t next_join = 1000;
};

}  // namespace vorn::testing
