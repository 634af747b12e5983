// vorn-dev init: opens (creates or migrates) the index and reports it.
#include <cstdio>

#include "index/index_db.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

int run_init(const std::vector<std::string>&) {
  std::optional<std::string> path = index_path();
  std::optional<Db> db = open_index();
  // The path is required too, because it is printed below.
  if (!path || !db) return fail("no index: cannot open or create it under the current HOME");
  Stmt st = db->prepare("PRAGMA user_version");
  int64_t version = st.next() ? st.int64(0) : 0;
  std::printf("index: %s\nuser_version: %lld\n", path->c_str(), static_cast<long long>(version));
  return 0;
}

const bool registered = register_command(
    {"init", "init", "open (create or migrate) the index and print its path and version",
     run_init});

}  // namespace
}  // namespace vorn::dev
