// Every running vorn-mcp maps the vector store beside the index (and a new
// one reads the row store). Another program cutting, extending or rewriting
// the file in place, putting a FIFO at its path or making it unreadable must
// neither end nor stall a server: each keeps answering as the index says,
// and the store is made anew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json/json_util.h"
#include "index/index_db.h"
#include "mcp/tests/child_process.h"
#include "recall/search/stores/row_cache.h"
#include "recall/search/stores/vector_cache.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using testing::McpChild;
using testing::run_program;
using testing::TempHome;

std::string bag_model() { return std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx"; }

const char* const kWords[] = {"parser", "config",  "token", "window", "login", "refresh",
                              "cache",  "upload",  "retry", "queue",  "kiwi",  "mango",
                              "schema", "billing", "store", "vector", "alpha", "delta"};

std::string fixture() {
  json sessions = json::array();
  unsigned seed = 7;
  auto word = [&] {
    seed = seed * 1103515245 + 12345;
    return std::string(kWords[(seed >> 16) % std::size(kWords)]);
  };
  for (int s = 0; s < 120; s++) {
    json turns = json::array();
    for (int t = 0; t < 12; t++) {
      std::string text;
      for (int w = 0; w < 24; w++) text += (w ? " " : "") + word();
      turns.push_back(json::array({t % 2 ? "Assistant" : "You", text}));
    }
    sessions.push_back({{"session_id", "c" + std::to_string(s)},
                        {"source", "codex"},
                        {"project", "alpha"},
                        {"project_path", "/work/alpha"},
                        {"ended_at", 1000 + s},
                        {"turns", turns}});
  }
  return json_dump(json{{"sessions", sessions}});
}

// The fixture stored and embedded in the home's index, as the application's
// passes leave it.
void index_and_embed(TempHome& home, const std::vector<std::string>& env) {
  home.write("fixture.json", fixture());
  ASSERT_EQ(testing::run_program("vorn-dev", {"fixture", home.at("fixture.json")}, home.path(), "")
                .status,
            0);
  ASSERT_EQ(testing::run_program("vorn-dev", {"embed"}, home.path(), "", env).status, 0);
}

// What a server says to a search of everything, or none when it did not
// answer within a minute.
std::optional<std::string> search(McpChild& server, int& id) {
  json req = {
      {"id", ++id},
      {"jsonrpc", "2.0"},
      {"method", "tools/call"},
      {"params", {{"name", "search_history"}, {"arguments", {{"query", "parser config cache"}}}}}};
  std::optional<std::string> line = server.request(json_dump(req), 60000);
  if (!line) return std::nullopt;
  std::optional<json> reply = parse_json(*line);
  if (!reply || !reply->contains("result")) return std::nullopt;
  return json_dump((*reply)["result"]);
}

// Whether the process maps the file now at `path` (one renamed over since
// shows as deleted).
bool maps_file_at(pid_t pid, const std::string& path) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.ends_with(" " + path)) return true;
  return false;
}

// Waits (a minute at most) until the thing holds.
template <typename Fn>
bool eventually(Fn holds) {
  for (int i = 0; i < 3000; i++) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return holds();
}

// `%` stands for the store's path, `^` for a spare file beside it that keeps
// its times.
void run_tool(std::vector<std::string> argv, const std::string& path) {
  for (std::string& a : argv) {
    if (a == "%") a = path;
    if (a == "^") a = path + ".times";
    if (a == "of=%") a = "of=" + path;
    if (a == "half") a = std::to_string(std::filesystem::file_size(path) / 2);
  }
  testing::ProgramResult r = testing::run_program(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// A regular file at the path holding a whole vector store of the index as it
// is now.
bool whole_vector_store(const std::string& path) {
  std::optional<Db> db = open_index();
  if (!db) return false;
  Stmt gen = db->prepare(
      "SELECT file_id, removals, (SELECT max(rowid) FROM vectors) FROM index_generation");
  if (!gen.next()) return false;
  return std::filesystem::is_regular_file(path) &&
         open_vector_cache(path, gen.int64(0), gen.int64(1), gen.int64(2)) != nullptr;
}

// The file system's clock moved on from the file's time, so that the next
// change of the file shows in it.
void after_a_tick(const std::string& file, const std::string& probe) {
  struct stat was {};
  ASSERT_EQ(stat(file.c_str(), &was), 0);
  ASSERT_TRUE(eventually([&] {
    std::ofstream(probe) << "x";
    struct stat now {};
    return stat(probe.c_str(), &now) == 0 &&
           (now.st_mtim.tv_sec != was.st_mtim.tv_sec || now.st_mtim.tv_nsec != was.st_mtim.tv_nsec);
  }));
}

// The store writers' lock, held while the test changes the store: a server
// still writing the store it remade after the last change would otherwise
// rename it over the path between the look at the file's time and the
// change, and a change made within the tick of that rename leaves the time
// as it was.
class WritersHeld {
 public:
  explicit WritersHeld(const std::string& store)
      : fd_(::open((store + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && eventually([&] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; });
  }
  ~WritersHeld() {
    if (fd_ >= 0) ::close(fd_);
  }
  WritersHeld(const WritersHeld&) = delete;
  WritersHeld& operator=(const WritersHeld&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

struct Change {
  const char* name;
  std::vector<std::vector<std::string>> tools;  // `%`: the store's path (see run_tool)
  // The servers' mappings are left whole (the file taken away or its
  // permissions changed): a server started afterwards meets the path.
  bool mapping_left_whole = false;
};

TEST(StoreCut, RunningServersLiveThroughTheStoreBeingCutAndAnswerAsTheIndex) {
  TempHome home;
  std::vector<std::string> env = {"VORN_EMBED_MODEL=" + bag_model()};
  ASSERT_NO_FATAL_FAILURE(index_and_embed(home, env));
  std::string store = vector_cache_path(*index_path());

  int id = 0;
  McpChild first(home.path(), env);
  std::optional<std::string> expected = search(first, id);
  ASSERT_TRUE(expected);
  // The first server made the store and maps it; the second maps it from
  // its start.
  ASSERT_TRUE(eventually([&] { return maps_file_at(first.pid(), store); }));
  McpChild second(home.path(), env);
  EXPECT_EQ(search(second, id), expected);
  ASSERT_TRUE(eventually([&] { return maps_file_at(second.pid(), store); }));

  const std::vector<Change> changes = {
      // As a backup put back with its times, or `rsync --inplace -t`: the
      // size and the modification time as they were.
      {"bytes written in place, its time put back",
       {{"/usr/bin/touch", "-r", "%", "^"},
        {"/usr/bin/dd", "if=/dev/urandom", "of=%", "bs=4096", "count=3", "seek=2", "conv=notrunc",
         "status=none"},
        {"/usr/bin/touch", "-r", "^", "%"}}},
      {"truncated to half", {{"/usr/bin/truncate", "-s", "half", "%"}}},
      {"truncated to nothing", {{"/usr/bin/truncate", "-s", "0", "%"}}},
      {"bytes written in place",
       {{"/usr/bin/dd", "if=/dev/urandom", "of=%", "bs=4096", "count=3", "seek=2", "conv=notrunc",
         "status=none"}}},
      {"extended", {{"/usr/bin/truncate", "-s", "+2M", "%"}}},
      {"made unreadable", {{"/usr/bin/chmod", "000", "%"}}, true},
      {"a FIFO put at its path", {{"/usr/bin/rm", "-f", "%"}, {"/usr/bin/mkfifo", "%"}}, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    {
      WritersHeld writers(store);
      ASSERT_TRUE(writers.held());
      after_a_tick(store, home.at("probe"));
      for (const std::vector<std::string>& tool : change.tools) run_tool(tool, store);
    }
    for (McpChild* server : {&first, &second}) {
      std::optional<std::string> said = search(*server, id);
      ASSERT_TRUE(said) << "a server died or stalled: " << server->stderr_text();
      EXPECT_EQ(*said, *expected);
    }
    if (!change.mapping_left_whole) {
      // The store is made anew by a server that found it changed, and mapped.
      EXPECT_TRUE(eventually([&] { return whole_vector_store(store); }));
      EXPECT_TRUE(eventually(
          [&] { return maps_file_at(first.pid(), store) || maps_file_at(second.pid(), store); }));
      continue;
    }
    // The servers read on from their mappings; a server started now meets
    // the path, answers, and makes the store anew.
    McpChild later(home.path(), env);
    std::optional<std::string> said = search(later, id);
    if (!said) kill(later.pid(), SIGKILL);  // stalled on the path
    ASSERT_TRUE(said) << "a new server stalled or died: " << later.stderr_text();
    EXPECT_EQ(*said, *expected);
    EXPECT_TRUE(eventually([&] { return whole_vector_store(store); }));
    // A running server may make the store anew before this one gets to it
    // (on a busy machine it often does); this one then takes it up when it
    // next searches.
    EXPECT_EQ(search(later, id), expected);
    EXPECT_TRUE(eventually([&] { return maps_file_at(later.pid(), store); }))
        << later.stderr_text();
  }
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.finish(), 0);
}

// A FIFO at the row store's or the vector store's path, put there by another
// program before a server starts: the server answers (an open that waited
// for a writer would hold every search for ever), and the store is made
// anew as a regular file.
TEST(StoreCut, AFifoAtAStoresPathNeverHoldsANewServer) {
  TempHome home;
  std::vector<std::string> env = {"VORN_EMBED_MODEL=" + bag_model()};
  ASSERT_NO_FATAL_FAILURE(index_and_embed(home, env));
  std::optional<std::string> expected;
  int id = 0;
  {
    McpChild server(home.path(), env);
    expected = search(server, id);
    ASSERT_TRUE(expected);
  }
  for (const std::string& path :
       {row_cache_path(*index_path()), vector_cache_path(*index_path())}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    run_tool({"/usr/bin/rm", "-f", "%"}, path);
    run_tool({"/usr/bin/mkfifo", "%"}, path);
    McpChild server(home.path(), env);
    std::optional<std::string> said = search(server, id);
    if (!said) kill(server.pid(), SIGKILL);  // stalled on the FIFO
    ASSERT_TRUE(said) << "the server stalled or died: " << server.stderr_text();
    EXPECT_EQ(*said, *expected);
    EXPECT_TRUE(eventually([&] { return std::filesystem::is_regular_file(path); }));
    EXPECT_EQ(server.finish(), 0);
  }
  EXPECT_TRUE(whole_vector_store(vector_cache_path(*index_path())));
}

}  // namespace
}  // namespace vorn
