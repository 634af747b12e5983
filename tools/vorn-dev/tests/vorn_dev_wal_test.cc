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

}  // namespace
}  // namespace vorn
