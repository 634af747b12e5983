// vorn-dev search as a program: one JSON line per hit, best first.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/json_util.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "recall/search/stores/vector_cache.h"
#include "tests/models/test_models.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using testing::EnvChanges;
using testing::ProgramResult;

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    v.push_back(out.substr(at, nl - at));
    at = nl == std::string::npos ? out.size() : nl + 1;
  }
  return v;
}

TEST(VornDevSearch, PrintsHitsAsJsonLines) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_session(*db, {"s1", "claude-code", "Parser", "shop", "/w/shop", "", 42, 2, 1}));
    ASSERT_TRUE(put_messages(
        *db, "s1", {{"You", "why does the parser choke on tabs"}, {"Assistant", "the parser fix"}},
        "f"));
  }
  std::string dev = testing::bin_dir() + "/vorn-dev";
  EnvChanges words_only = {{"VORN_EMBED_MODEL", "/nonexistent/model.onnx"}};

  ProgramResult r = testing::run_program({dev, "search", "parser tabs"}, words_only);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"session_id\":\"s1\",\"source\":\"claude-code\",\"title\":\"Parser\","
            "\"project\":\"shop\",\"project_path\":\"/w/shop\",\"role\":\"You\","
            "\"passage\":\"why does the parser choke on tabs\",\"ended_at\":42,\"ord\":0,"
            "\"snippet\":\"why does the «parser» choke on «tabs»\"}\n");

  EXPECT_EQ(lines(testing::run_program({dev, "search", "parser"}, words_only).out).size(), 2u);
  EXPECT_EQ(
      lines(testing::run_program({dev, "search", "parser", "--limit", "1"}, words_only).out).size(),
      1u);
  EXPECT_EQ(testing::run_program({dev, "search", "\"unbalanced"}, words_only).status, 0);

  // With a model, a query without words is searched by meaning.
  EnvChanges bag = {{"VORN_EMBED_MODEL", test_model("bag.onnx")}};
  ASSERT_EQ(testing::run_program({dev, "embed"}, bag).status, 0);
  ProgramResult meaning = testing::run_program({dev, "search", "?"}, bag);
  EXPECT_EQ(meaning.status, 0);
  EXPECT_EQ(testing::run_program({dev, "search", "?"}, words_only).out, "");
  for (const std::string& line : lines(meaning.out)) EXPECT_TRUE(parse_json(line)) << line;
  // The search left the shared vector store whole for the next one, and no
  // temporary file.
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    Stmt gen = db->prepare(
        "SELECT file_id, removals, (SELECT max(rowid) FROM vectors) FROM index_generation");
    ASSERT_TRUE(gen.next());
    std::string store = vector_cache_path(*index_path());
    EXPECT_TRUE(open_vector_cache(store, gen.int64(0), gen.int64(1), gen.int64(2)));
    EXPECT_FALSE(std::filesystem::exists(store + ".new"));
    EXPECT_FALSE(std::filesystem::exists(store + ".tmp"));
  }

  for (const char* bad : {"0", "-3", "ten", "5x", ""}) {
    ProgramResult b = testing::run_program({dev, "search", "parser", "--limit", bad}, words_only);
    EXPECT_EQ(b.status, 1) << bad;
    EXPECT_NE(b.err.find("--limit takes a positive whole number"), std::string::npos) << b.err;
  }
  EXPECT_EQ(testing::run_program({dev, "search"}, words_only).status, 1);
}

}  // namespace
}  // namespace vorn
