// `vorn-dev index` storing a large home while another program reads the
// index (as a server searching it does): the write-ahead log, which grows
// past its limit while the reader is in it, is left at most at the limit once
// the reader has let go, however large it grew, so that the next process to
// open the index does not read gigabytes of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "base/sqlite/wal_limit.h"
#include "index/index_db.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/held_reader.h"
#include "tests/support/run_program.h"

namespace vorn {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

int64_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// About `megabytes` of Claude transcripts of many words, a few megabytes each.
void write_large_home(const testing::TempHome& home, int megabytes) {
  std::mt19937 rng(5);
  const char* words[] = {"parser", "config", "login",  "timeout", "billing", "cache",
                         "queue",  "retry",  "schema", "index",   "vector",  "token",
                         "window", "upload", "kiwi",   "mango",   "delta",   "gamma"};
  for (int file = 0; file < megabytes / 4; file++) {
    std::string lines = jl({{"type", "ai-title"}, {"aiTitle", "Large " + std::to_string(file)}});
    for (int turn = 0; lines.size() < (size_t{4} << 20); turn++) {
      std::string text;
      while (text.size() < 16000) {
        text += words[rng() % std::size(words)];
        text += std::to_string(rng() % 5000);
        text += ' ';
      }
      std::string ts = "2026-02-01T10:" + std::to_string(10 + turn / 60 % 50) + ":" +
                       std::to_string(10 + turn % 50) + "Z";
      lines += jl(turn % 2 ? claude_assistant(json::array({{{"type", "text"}, {"text", text}}}), ts)
                           : claude_user(text, ts));
    }
    claude_file(home, "large-" + std::to_string(file), lines);
  }
}

TEST(VornDevIndex, TheLogAReaderKeptFromStartingOverIsCutAfterThePass) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  write_large_home(home, 64);
  ASSERT_TRUE(open_index());  // the file the reader opens
  std::string wal = *index_path() + "-wal";

  testing::HeldReader reader(*index_path());
  ASSERT_TRUE(reader.holding()) << "no reader (is /usr/bin/python3 there?)";
  std::atomic<bool> done = false;
  int status = -1;
  std::thread pass([&] {
    testing::run_vorn_dev({"index"}, &status);
    done = true;
  });
  // The reader stays in the log until it has grown past the limit (or the
  // pass is over), then lets go while the pass goes on; it stays connected.
  int64_t largest = 0;
  while (!done && largest <= kWalLimitBytes) {
    largest = std::max(largest, file_size(wal));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(reader.release());
  pass.join();
  EXPECT_EQ(status, 0);
  largest = std::max(largest, file_size(wal));
  ASSERT_GT(largest, kWalLimitBytes) << "the log never grew past the limit: nothing was tested";
  EXPECT_LE(file_size(wal), kWalLimitBytes);
}

// A log an earlier write left past the limit (a reader outlasted its wait,
// and no process that stays was there to cut it) is cut to nothing by the
// next pass that writes, not only back to the limit, which is where SQLite
// leaves it when the pass's first write starts it over.
TEST(VornDevIndex, ALogLeftLargeIsCutToNothingByTheNextPassThatWrites) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE scratch (x BLOB)"));
  std::string wal = *index_path() + "-wal";
  {
    testing::HeldReader reader(*index_path());
    ASSERT_TRUE(reader.holding()) << "no reader (is /usr/bin/python3 there?)";
    for (int i = 0; i < 23; i++)
      ASSERT_TRUE(
          db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 750) "
                   "INSERT INTO scratch SELECT randomblob(4000) FROM n"));
    ASSERT_TRUE(reader.release());
  }
  ASSERT_GT(file_size(wal), kWalLimitBytes);
  claude_file(home, "new-one",
              jl({{"type", "ai-title"}, {"aiTitle", "A new one"}}) +
                  jl(claude_user("the parser config again", "2026-02-01T10:00:00Z")) +
                  jl(claude_assistant(json::array({{{"type", "text"}, {"text", "it is fixed"}}}),
                                      "2026-02-01T10:00:05Z")));
  int status = -1;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("stored 1"), std::string::npos) << out;
  EXPECT_EQ(file_size(wal), 0);
}

}  // namespace
}  // namespace vorn
