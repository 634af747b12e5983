// vorn-dev tokenize and embed as programs: where the model and the inference
// library are found, and that a missing one changes nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "tests/models/test_models.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::EnvChanges;
using testing::ProgramResult;
using testing::run_program;

std::string vorn_dev() { return testing::bin_dir() + "/vorn-dev"; }

// "name: value" lines of vorn-dev embed.
std::string field(const std::string& out, const std::string& name) {
  size_t at = out.find(name + ": ");
  if (at == std::string::npos) return "";
  size_t start = at + name.size() + 2;
  return out.substr(start, out.find('\n', start) - start);
}

class VornDevEmbedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    for (int s = 0; s < 3; s++) {
      std::string id = "session-" + std::to_string(s);
      ASSERT_TRUE(put_session(*db, {id, "claude-code", "t", "p", "/p", "", 100 + s, 3, 1}));
      std::vector<Turn> turns;
      for (int t = 0; t < 3; t++)
        turns.push_back({t % 2 ? "Assistant" : "You",
                         "conversation " + std::to_string(s) + " turn " + std::to_string(t) +
                             " is about fixing the flaky upload test"});
      ASSERT_TRUE(put_messages(*db, id, turns, "f"));
    }
  }

  ProgramResult embed(const std::string& program, const EnvChanges& env) {
    return run_program({program, "embed"}, env);
  }

  testing::TempHome home_;
};

TEST_F(VornDevEmbedTest, EmbedsOnceThenOnlyWhatChanged) {
  EnvChanges env = {{"VORN_EMBED_MODEL", test_model("bert_int8.onnx")}};
  ProgramResult first = embed(vorn_dev(), env);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(field(first.out, "turns"), "9") << first.out;
  EXPECT_EQ(field(first.out, "windows"), "9");
  EXPECT_NE(field(first.out, "seconds"), "");

  ProgramResult again = embed(vorn_dev(), env);
  EXPECT_EQ(field(again.out, "turns"), "0") << again.out;

  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    std::vector<Turn> turns = session_messages(*db, "session-1");
    ASSERT_EQ(turns.size(), 3u);
    turns[2].body = "a different closing turn about the release checklist";
    ASSERT_TRUE(put_messages(*db, "session-1", turns, "g"));
  }
  ProgramResult changed = embed(vorn_dev(), env);
  EXPECT_EQ(field(changed.out, "turns"), "1") << changed.out;

  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Stmt st = db->prepare("SELECT COUNT(*), COUNT(DISTINCT session_id) FROM vectors");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 9);
  EXPECT_EQ(st.int64(1), 3);
  Stmt v = db->prepare("SELECT COUNT(*) FROM vectored");
  ASSERT_TRUE(v.next());
  EXPECT_EQ(v.int64(0), 3);
}

TEST_F(VornDevEmbedTest, MissingModelFileEmbedsNothingAndSucceeds) {
  ProgramResult r = embed(vorn_dev(), {{"VORN_EMBED_MODEL", home_.at("nope.onnx")}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("cannot be loaded"), std::string::npos) << r.out;
  EXPECT_EQ(field(r.out, "turns"), "0");
}

// A copy of the program in a folder laid out like an installed bundle:
// <root>/bin/vorn-dev and <root>/Resources/embed/minilm-l6-q8.onnx.
TEST_F(VornDevEmbedTest, ModelAndLibraryAreFoundBesideTheProgram) {
  fs::path root = fs::path(home_.path()) / "app";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "Resources" / "embed");
  fs::path program = root / "bin" / "vorn-dev";
  fs::copy_file(vorn_dev(), program);
  EnvChanges no_env_model = {{"VORN_EMBED_MODEL", std::nullopt}};

  // No library beside the copy (and none installed): everything else works.
  ProgramResult tok = run_program({program.string(), "tokenize", "Hello, World!"});
  EXPECT_EQ(tok.status, 0);
  EXPECT_EQ(tok.out, "7592 1010 2088 999\n");
  ProgramResult no_lib = embed(program.string(), {{"VORN_EMBED_MODEL", test_model("bag.onnx")}});
  EXPECT_EQ(no_lib.status, 0);
  EXPECT_NE(no_lib.out.find("libonnxruntime.so.1"), std::string::npos) << no_lib.out;
  EXPECT_EQ(field(no_lib.out, "turns"), "0");

  fs::create_symlink(testing::bin_dir() + "/libonnxruntime.so.1",
                     root / "bin" / "libonnxruntime.so.1");
  ProgramResult no_model = embed(program.string(), no_env_model);
  EXPECT_NE(no_model.out.find("VORN_EMBED_MODEL is not set"), std::string::npos) << no_model.out;

  fs::copy_file(test_model("bag.onnx"), root / "Resources" / "embed" / "minilm-l6-q8.onnx");
  // A variable naming a missing file wins over the bundled model.
  ProgramResult env_wins = embed(program.string(), {{"VORN_EMBED_MODEL", home_.at("gone.onnx")}});
  EXPECT_EQ(field(env_wins.out, "turns"), "0") << env_wins.out;

  ProgramResult bundled = embed(program.string(), no_env_model);
  EXPECT_EQ(bundled.status, 0);
  EXPECT_EQ(field(bundled.out, "turns"), "9") << bundled.out << bundled.err;
}

// The whole road on the small BERT-shaped model: transcripts indexed by
// `vorn-dev index`, then embedded; an edited turn is the only one redone.
TEST(VornDevIndexThenEmbed, EmbedsIndexedTranscriptsAndRedoesOnlyTheEditedTurn) {
  using fixtures::claude_assistant;
  using fixtures::claude_file;
  using fixtures::claude_user;
  using fixtures::jl;
  testing::TempHome home;
  EnvChanges env = {{"VORN_EMBED_MODEL", test_model("bert_int8.onnx")}};
  // A listed transcript needs a title.
  std::string head =
      jl({{"type", "ai-title"}, {"aiTitle", "Fix login"}}) +
      jl(claude_user("why does the login form reject valid tokens", "2026-01-01T10:00:00Z")) +
      jl(claude_assistant("the token expiry check compares seconds to ms", "2026-01-01T10:00:05Z"));
  claude_file(
      home, "c1",
      head + jl(claude_user("please fix it and add a regression test", "2026-01-01T10:01:00Z")));
  claude_file(
      home, "c2",
      jl({{"type", "ai-title"}, {"aiTitle", "Rename"}}) +
          jl(claude_user("rename the upload helper across the project", "2026-01-01T09:00:00Z")) +
          jl(claude_assistant("renamed it in all eleven files and the docs",
                              "2026-01-01T09:00:09Z")));

  ProgramResult indexed = run_program({vorn_dev(), "index"});
  ASSERT_EQ(indexed.status, 0) << indexed.err;
  ProgramResult first = run_program({vorn_dev(), "embed"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(field(first.out, "turns"), "5") << first.out;
  EXPECT_EQ(field(first.out, "sessions"), "2");
  EXPECT_EQ(field(run_program({vorn_dev(), "embed"}, env).out, "turns"), "0");

  claude_file(home, "c1",
              head + jl(claude_user("please fix it, then add two regression tests",
                                    "2026-01-01T10:02:00Z")));
  ASSERT_EQ(run_program({vorn_dev(), "index"}).status, 0);
  ProgramResult again = run_program({vorn_dev(), "embed"}, env);
  EXPECT_EQ(field(again.out, "turns"), "1") << again.out;
  EXPECT_EQ(field(again.out, "sessions"), "1");

  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Stmt st = db->prepare("SELECT COUNT(*) FROM vectors");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 5);
}

// Fills the file system that holds `path` up to all but about `leave` bytes
// with a file at `path`.
bool fill_disk(const std::string& path, off_t leave) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string block(1 << 16, 'x');
  off_t size = 0;
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
    size += n;
  }
  bool full = errno == ENOSPC;
  bool ok = full && ::ftruncate(fd, std::max<off_t>(0, size - leave)) == 0;
  ::close(fd);
  return ok;
}

// The stores a search reads are made from the vectors read into a file
// beside the index: on a disk too full for that file (a small memory file
// system in a mount namespace of this test's own), making them fails and
// says so, and nothing else does; once there is room they are made.
TEST(VornDevEmbedFullDisk, StoresThatDoNotFitAreNotMadeAndSaySo) {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a file system here (needs root)";
  testing::TempHome home;
  std::string data = home.at("small-disk");
  fs::create_directories(data);
  ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=8m,mode=0700"), 0)
      << std::strerror(errno);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);  // TempHome puts it back
  {
    // 4,000 vectors (1.5 MB) already made for every turn, as the passes
    // leave them: the embedding pass finds nothing to do.
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("BEGIN"));
    Stmt vec = db->prepare(
        "INSERT INTO vectors (session_id, ord, win, digest, vec) VALUES (?1, ?2, 0, 0, ?3)");
    std::string bytes(EMBED_DIMS, '\x01');
    for (int s = 0; s < 10; s++) {
      std::string id = "session-" + std::to_string(s);
      ASSERT_TRUE(put_session(*db, {id, "claude-code", "t", "p", "/p", "", 100 + s, 400, 1}));
      std::vector<Turn> turns;
      for (int t = 0; t < 400; t++) {
        turns.push_back({t % 2 ? "Assistant" : "You", "turn " + std::to_string(t) + " of " + id});
        vec.reset();
        vec.bind(1, id).bind(2, int64_t{t}).bind_blob(3, bytes.data(), bytes.size());
        ASSERT_TRUE(vec.run());
      }
      ASSERT_TRUE(put_messages(*db, id, turns, "f"));
    }
    ASSERT_TRUE(db->exec(
        "INSERT INTO vectored (session_id, fingerprint) SELECT session_id, "
        "COUNT(*) || ':' || MAX(rowid) FROM messages GROUP BY session_id"));
    ASSERT_TRUE(db->exec("COMMIT"));
  }
  std::string filler = data + "/filler";
  ASSERT_TRUE(fill_disk(filler, off_t{1} << 20));
  EnvChanges env = {{"VORN_EMBED_MODEL", test_model("bag.onnx")}};

  ProgramResult full = run_program({vorn_dev(), "embed"}, env);
  EXPECT_EQ(full.status, 0) << full.out << full.err;
  EXPECT_EQ(field(full.out, "turns"), "0") << full.out;
  EXPECT_EQ(field(full.out, "stores").rfind("not made", 0), 0u) << full.out;

  ASSERT_EQ(::unlink(filler.c_str()), 0);
  ProgramResult room = run_program({vorn_dev(), "embed"}, env);
  ::umount2(data.c_str(), MNT_DETACH);
  EXPECT_EQ(room.status, 0) << room.out << room.err;
  EXPECT_EQ(field(room.out, "stores"), "made") << room.out;
}

TEST(VornDevTokenize, PrintsTheIds) {
  ProgramResult r = run_program({vorn_dev(), "tokenize", "unaffable", "tokenization"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "14477 20961 3468 19204 3989\n");
  ProgramResult empty = run_program({vorn_dev(), "tokenize", " "});
  EXPECT_EQ(empty.out, "\n");
  ProgramResult none = run_program({vorn_dev(), "tokenize"});
  EXPECT_NE(none.status, 0);
}

}  // namespace
}  // namespace vorn
