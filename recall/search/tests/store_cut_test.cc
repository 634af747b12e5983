// The shared vector store beside an index is mapped by every process that
// searches it, and other programs may change the file under them: a backup
// of an earlier store copied back over it, a truncation, bytes written in
// place, the file extended, made unreadable, or a FIFO put at its path.
// Here another process (the system's own tools) does each of those while
// this process maps the store: every search goes on answering what the index
// holds, and the store is made anew.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_writers.h"
#include "recall/search/stores/vector_cache.h"
#include "recall/search/tests/search_corpus.h"
#include "tests/models/test_models.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using testing::all_results;

// Whether this process maps the file now at `path` (not one renamed over
// since, which the system lists as deleted).
bool maps_file_at(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.ends_with(" " + path)) return true;
  return false;
}

void run_tool(const std::vector<std::string>& argv) {
  testing::ProgramResult r = testing::run_program(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// Waits until the file system's clock has moved on from the file's time, so
// that the next change of the file shows in it.
void after_a_tick(const std::string& file, const std::string& probe) {
  struct stat was {};
  ASSERT_EQ(stat(file.c_str(), &was), 0);
  for (;;) {
    std::ofstream(probe) << "x";
    struct stat now {};
    ASSERT_EQ(stat(probe.c_str(), &now), 0);
    if (now.st_mtim.tv_sec != was.st_mtim.tv_sec || now.st_mtim.tv_nsec != was.st_mtim.tv_nsec)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The corpus stored and embedded in the index, and searched once, which
// makes the vector store: what every search answered then (none when the
// store was not written in time).
std::optional<std::string> searched_corpus(Db& db, const EmbeddingModel& bag, unsigned seed) {
  testing::build_search_corpus(db, {.seed = seed, .sessions = 30, .max_turns = 10});
  embed_everything(db, bag);
  std::string answered = all_results(db, bag);
  if (!wait_for_store_writes(std::chrono::minutes(2))) return std::nullopt;
  return answered;
}

struct Cut {
  const char* name;
  // `%` is the store's path, `@` the backup of an earlier, smaller store,
  // `half` half the store's size, `^` a spare file that keeps its times.
  std::vector<std::vector<std::string>> tools;
  // The mapping is left whole (the file taken away, or its permissions
  // changed): a process that had mapped it reads on; one that had not makes
  // the store anew.
  bool mapping_left_whole = false;
};

TEST(StoreCut, SearchesGoOnAnsweringAsTheIndexWhileAnotherProgramChangesTheMappedStore) {
  const std::vector<Cut> cuts = {
      {"an earlier backup copied back over it", {{"/usr/bin/cp", "@", "%"}}},
      {"truncated to nothing", {{"/usr/bin/truncate", "-s", "0", "%"}}},
      {"truncated to half", {{"/usr/bin/truncate", "-s", "half", "%"}}},
      {"bytes written in place",
       {{"/usr/bin/dd", "if=/dev/urandom", "of=%", "bs=4096", "count=2", "seek=3", "conv=notrunc",
         "status=none"}}},
      // The size and the modification time as they were (a backup put back
      // with its times, `rsync --inplace -t`).
      {"bytes written in place, its time put back",
       {{"/usr/bin/touch", "-r", "%", "^"},
        {"/usr/bin/dd", "if=/dev/urandom", "of=%", "bs=4096", "count=2", "seek=3", "conv=notrunc",
         "status=none"},
        {"/usr/bin/touch", "-r", "^", "%"}}},
      {"extended", {{"/usr/bin/truncate", "-s", "+3M", "%"}}},
      {"made unreadable", {{"/usr/bin/chmod", "000", "%"}}, true},
      {"a FIFO put at its path", {{"/usr/bin/rm", "-f", "%"}, {"/usr/bin/mkfifo", "%"}}, true},
  };
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    testing::TempHome home;
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db && db->has_extension);
    std::string store = vector_cache_path(*index_path()), backup = home.at("vectors.bak");
    ASSERT_TRUE(searched_corpus(*db, *bag, 31));
    run_tool({"/usr/bin/cp", store, backup});
    // More conversations, and one rewritten; then the store taken away and the
    // searches' copy of the index made anew (a row taken away by a program
    // that records nothing): the store is made anew, larger.
    for (int s = 0; s < 24; s++) {
      std::string id = "late" + std::to_string(s);
      ASSERT_TRUE(put_session(*db, {id, "codex", "Later", "p", "/p/a", "", 50, 2, 1}));
      ASSERT_TRUE(put_messages(
          *db, id,
          {{"You", "the parser config of the loader, later number " + std::to_string(s)},
           {"Assistant", "a kiwi smoothie and the token window " + std::to_string(s * 7)}},
          "late"));
    }
    ASSERT_TRUE(put_messages(*db, "s01", {{"You", "the parser config, rewritten whole"}}, "again"));
    embed_everything(*db, *bag);
    all_results(*db, *bag);
    ASSERT_TRUE(db->exec(
        "DELETE FROM messages WHERE rowid = (SELECT max(rowid) FROM messages WHERE session_id = "
        "'late0')"));
    ASSERT_TRUE(db->exec("BEGIN"));  // inside a transaction: no snapshot, no store
    std::filesystem::rename(store, store + ".aside");
    const std::string expected = all_results(*db, *bag);
    std::filesystem::rename(store + ".aside", store);
    ASSERT_TRUE(db->exec("COMMIT"));
    std::filesystem::remove(store);
    EXPECT_EQ(all_results(*db, *bag), expected);
    ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(2)));
    EXPECT_EQ(all_results(*db, *bag), expected);
    ASSERT_TRUE(maps_file_at(store)) << "the searches do not map the store";
    ASSERT_GT(std::filesystem::file_size(store), std::filesystem::file_size(backup));

    auto apply = [&](const std::string& path) {
      for (std::vector<std::string> tool : cut.tools) {
        for (std::string& a : tool) {
          if (a == "%") a = path;
          if (a == "@") a = backup;
          if (a == "^") a = home.at("times");
          if (a == "of=%") a = "of=" + path;
          if (a == "half") a = std::to_string(std::filesystem::file_size(path) / 2);
        }
        run_tool(tool);
      }
    };
    after_a_tick(store, home.at("probe"));
    apply(store);
    // Every search answers as the index does (and this process is alive).
    EXPECT_EQ(all_results(*db, *bag), expected);
    EXPECT_EQ(all_results(*db, *bag), expected);
    ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(2)));
    if (cut.mapping_left_whole) {
      // A process that has not searched the index yet (here: a copy of it,
      // with the store beside it changed the same way) makes the store anew.
      std::string copy = *index_path() + ".copy";
      ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
      std::filesystem::copy_file(*index_path(), copy);
      std::string copy_store = vector_cache_path(copy);
      run_tool({"/usr/bin/cp", backup, copy_store});
      apply(copy_store);
      std::optional<Db> other = open_index_at(copy);
      ASSERT_TRUE(other);
      EXPECT_EQ(all_results(*other, *bag), expected);
      ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(2)));
      store = copy_store;
    }
    // A regular, whole store of the index as it is lies at the path again.
    Stmt gen = db->prepare(
        "SELECT file_id, removals, (SELECT max(rowid) FROM vectors) FROM index_generation");
    ASSERT_TRUE(gen.next());
    std::shared_ptr<const VectorBase> now =
        open_vector_cache(store, gen.int64(0), gen.int64(1), gen.int64(2));
    EXPECT_TRUE(now) << "no whole store at the path";
    EXPECT_TRUE(std::filesystem::is_regular_file(store));
    EXPECT_EQ(all_results(*db, *bag), expected);
  }
}

// A store put in place whole, under another name first and then renamed over
// the one this process maps (as a writer of this system does, and as rsync
// copies a file): the old file is taken away, which leaves its status
// changed. The searches go on to the store at the path, answering as the
// index does, without reading every vector from the table.
TEST(StoreCut, AStoreRenamedOverTheMappedOneIsTakenUpWithoutReadingTheTable) {
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  std::string store = vector_cache_path(*index_path()), copy = home.at("vectors.copy");
  std::optional<std::string> expected = searched_corpus(*db, *bag, 5);
  ASSERT_TRUE(expected);
  EXPECT_EQ(all_results(*db, *bag), *expected);
  ASSERT_TRUE(maps_file_at(store)) << "the searches do not map the store";
  snapshot_table_reads(*index_path());

  run_tool({"/usr/bin/cp", store, copy});
  after_a_tick(store, home.at("probe"));
  run_tool({"/usr/bin/mv", copy, store});
  EXPECT_EQ(all_results(*db, *bag), *expected);
  EXPECT_EQ(all_results(*db, *bag), *expected);
  ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(2)));
  EXPECT_EQ(snapshot_table_reads(*index_path()), 0u);
  EXPECT_TRUE(maps_file_at(store));
}

// A process that answers one prompt (the hook) plans its scan, checks the
// store's part and brings it into its mapping while the model loads, and
// compares the query with the vectors where they lie: a store cut or
// rewritten in place by another program after that answers as the index
// does, and this process lives on.
TEST(StoreCut, APlannedScanOfAStoreCutAfterItWasBroughtInAnswersAsTheIndex) {
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  const std::vector<std::pair<const char*, std::vector<std::string>>> cuts = {
      {"truncated to nothing", {"/usr/bin/truncate", "-s", "0", "%"}},
      {"truncated to a page", {"/usr/bin/truncate", "-s", "4096", "%"}},
      {"bytes written in place",
       {"/usr/bin/dd", "if=/dev/urandom", "of=%", "bs=4096", "count=64", "seek=1", "conv=notrunc",
        "status=none"}},
  };
  for (const auto& [name, tool] : cuts) {
    SCOPED_TRACE(name);
    testing::TempHome home;
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db && db->has_extension);
    std::string store = vector_cache_path(*index_path());
    ASSERT_TRUE(searched_corpus(*db, *bag, 17));
    const char* q = "parser config of the loader";
    for (std::optional<std::string_view> scope :
         {std::optional<std::string_view>(), std::optional<std::string_view>("/p/a")}) {
      ASSERT_TRUE(db->exec("BEGIN"));  // the hook's way: no snapshot
      std::filesystem::rename(store, store + ".aside");
      std::vector<VectorCandidate> want = semantic_candidates(*db, *bag, q, scope, true);
      std::filesystem::rename(store + ".aside", store);
      std::shared_ptr<VectorScanPlan> plan = plan_vector_scan(*db, scope, true);
      ASSERT_TRUE(plan);
      read_scan_plan_ahead(*plan, size_t{1} << 30);
      after_a_tick(store, home.at("probe"));
      std::vector<std::string> argv = tool;
      for (std::string& a : argv) {
        if (a == "%") a = store;
        if (a == "of=%") a = "of=" + store;
      }
      run_tool(argv);
      std::vector<VectorCandidate> got = semantic_candidates(*db, *bag, q, scope, true, plan.get());
      ASSERT_TRUE(db->exec("COMMIT"));
      ASSERT_EQ(got.size(), want.size());
      ASSERT_FALSE(want.empty());
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].similarity, want[i].similarity) << i;
      }
      // The next search makes the store anew.
      all_results(*db, *bag);
      ASSERT_TRUE(wait_for_store_writes(std::chrono::minutes(2)));
    }
  }
}

}  // namespace
}  // namespace vorn
