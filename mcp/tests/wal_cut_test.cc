// A pass that wrote much while another program held a read transaction could
// not cut the index's log; a running server cuts it, to nothing, as soon as
// that reader lets go, without another pass.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/sqlite/wal_limit.h"
#include "index/index_db.h"
#include "mcp/tests/child_process.h"
#include "tests/support/held_reader.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

int64_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(WalCut, AServerCutsTheLogOnceTheLongReaderLetsGo) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE scratch (x BLOB)"));
  std::string wal = *index_path() + "-wal";
  testing::McpChild server(home.path());
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"));

  testing::HeldReader reader(*index_path());
  ASSERT_TRUE(reader.holding()) << "no reader (is /usr/bin/python3 there?)";
  // What a large pass leaves when it gave up waiting for the reader.
  for (int i = 0; i < 23; i++)
    ASSERT_TRUE(
        db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 750) "
                 "INSERT INTO scratch SELECT randomblob(4000) FROM n"));
  ASSERT_GT(file_size(wal), kWalLimitBytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_GT(file_size(wal), kWalLimitBytes) << "cut while the reader was in the log";

  ASSERT_TRUE(reader.release());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (file_size(wal) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(file_size(wal), 0);
  Stmt count = db->prepare("SELECT count(*) FROM scratch");
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.int64(0), 23 * 750);
}

}  // namespace
}  // namespace vorn
