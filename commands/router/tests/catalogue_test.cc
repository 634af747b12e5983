// The catalogue carried in the program: the file the front end reads, whole,
// and the entries the router acts on.
#include "commands/router/catalogue.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

// Checks that the catalogue text built into the program is byte for byte the catalogue file on
// disk, that this text parses, and that the built catalogue keeps its counts and its rules for
// synchronous commands.
TEST(Catalogue, CarriedTextIsTheFileAndReads) {
  EXPECT_EQ(builtin_catalogue_text(), testing::read_file(VORN_CATALOGUE_FILE));
  std::expected<Catalogue, std::string> read = Catalogue::parse(builtin_catalogue_text());
  ASSERT_TRUE(read) << read.error();
  const std::vector<CommandEntry>& entries = builtin_catalogue().entries();
  // The count is exact, so adding or removing a command in the catalogue file means changing this
  // number and, for a synchronous one, the count of 24 below.
  ASSERT_EQ(entries.size(), 82u);
  size_t sync = 0;
  for (const CommandEntry& e : entries) {
    // Every synchronous entry must run on the quick pool and must carry a plain fallback value
    // rather than a fallback_error, so the reply a synchronous call gets when its body is missing
    // or throws is always a resolved answer.
    if (e.kind == CommandKind::kSync) {
      sync++;
      EXPECT_EQ(e.pool, CommandPool::kQuick) << e.name;
      EXPECT_FALSE(e.fallback_error) << e.name;
    }
    // find returns a pointer into the same entries, so comparing addresses proves the lookup
    // reaches this very entry; a name listed twice would make the second copy fail here, since
    // find would hand back the first.
    EXPECT_EQ(builtin_catalogue().find(e.name), &e);
  }
  // 24 of the 82 entries are synchronous, which leaves 58 asynchronous ones.
  EXPECT_EQ(sync, 24u);
}

TEST(Catalogue, FallbacksAndPools) {
  // Folds both kinds of fallback into one string so a single table can check them: a
  // fallback_error comes back prefixed with "reject: ", a fallback value as its JSON text, and a
  // name missing from the catalogue as "?".
  auto fallback = [](std::string_view name) {
    const CommandEntry* e = builtin_catalogue().find(name);
    return e ? (e->fallback_error ? "reject: " + *e->fallback_error : e->fallback_json) : "?";
  };
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"brief_status", "true"},
      {"extension_status", R"({"connected":false,"secondsAgo":null})"},
      {"stale_sources", "[]"},
      {"index_stats", "[0,0]"},
      {"index_problem", "null"},
      {"search_conversations", "[[],0]"},
      {"set_reads_browsers", "null"},
      {"set_brief", "false"},
      {"counting", "false"},
      {"counted_events", "[]"},
      {"save_transcript", R"({"path":null,"words":0,"wall":null})"},
      {"team_settings", R"({"folder":null,"name":"Me","members":[],"sharing":0,"file":""})"},
      {"relay_status", R"({"on":false,"agent":null})"},
      {"import_export", "reject: The import stopped unexpectedly."},
      {"hand_over_into", "reject: Could not read that conversation."},
      {"memory_into", "reject: Could not read that project."},
  };
  // The fallback JSON is compared as text, so the spacing and key order written in the catalogue
  // file matter; for example extension_status must read exactly
  // {"connected":false,"secondsAgo":null}.
  for (const Case& c : cases) EXPECT_EQ(fallback(c.name), c.want) << c.name;

  for (const char* name :
       {"carry_into_browser", "hand_over_into", "memory_into", "download_extension"})
    EXPECT_EQ(builtin_catalogue().find(name)->pool, CommandPool::kLong) << name;
  EXPECT_EQ(builtin_catalogue().find("search_conversations")->pool, CommandPool::kQuick);
}

// Lookup compares names byte for byte: a change of case, a space at either end, a missing or extra
// character, a hyphen for the underscore, or the empty name all find nothing.
TEST(Catalogue, NamesMatchExactly) {
  const Catalogue& c = builtin_catalogue();
  EXPECT_TRUE(c.find("set_brief"));
  for (std::string_view name : {"Set_brief", "SET_BRIEF", "set_brief ", " set_brief", "set_brie",
                                "set_brief_", "set-brief", ""})
    EXPECT_FALSE(c.find(name)) << '"' << name << '"';
  // A ten-byte view ending in a NUL byte: the whole length is compared, so the name is not cut
  // short at the NUL and does not match set_brief.
  EXPECT_FALSE(c.find(std::string_view("set_brief\0", 10)));
}

// Each broken text must be refused with exactly this reason. The entry helper builds a one-command
// catalogue named x, of kind "A" and without arguments, and appends the fields under test; reasons
// about a single entry begin with its name, as in "x: listed twice".
TEST(Catalogue, BrokenFilesAreRefusedWithTheReason) {
  auto entry = [](const std::string& fields) {
    return R"({"commands": [{"name": "x", "kind": "A", "args": [], )" + fields + "}]}";
  };
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"[]", "the catalogue is not a JSON object"},
      {"{", "the catalogue is not a JSON object"},
      {R"({"cmds": []})", "the catalogue has no \"commands\" array"},
      {R"({"commands": [{"kind": "A"}]})", "an entry without a name"},
      {R"({"commands": [{"name": "x", "kind": "B", "args": [], "fallback": null, "built": false}]})",
       "x: kind is neither \"S\" nor \"A\""},
      {entry(R"("built": false)"), "x: needs exactly one of fallback and fallback_error"},
      {entry(R"("fallback": null, "fallback_error": "No.", "built": false)"),
       "x: needs exactly one of fallback and fallback_error"},
      {entry(R"("fallback_error": "", "built": false)"), "x: fallback_error is not a sentence"},
      {entry(R"("fallback": null)"), "x: built is not true or false"},
      {entry(R"("fallback": null, "built": false, "pool": "slow")"), "x: pool is not \"long\""},
      {R"({"commands": [{"name": "x", "kind": "A", "args": [{"key": "a", "type": "integer"}], "fallback": null, "built": false}]})",
       "x: argument a has no known type"},
      {R"({"commands": [{"name": "x", "kind": "A", "args": [{"key": "a", "type": "count"}, {"key": "a", "type": "count"}], "fallback": null, "built": false}]})",
       "x: argument a is declared twice"},
      {R"({"commands": [{"name": "x", "kind": "S", "args": [], "fallback": null, "built": false, "pool": "long"}]})",
       "x: a synchronous command runs on no pool"},
      {R"({"commands": [{"name": "x", "kind": "A", "args": [], "fallback": null, "built": false},
                        {"name": "x", "kind": "A", "args": [], "fallback": null, "built": false}]})",
       "x: listed twice"},
  };
  for (const Case& c : cases) {
    std::expected<Catalogue, std::string> got = Catalogue::parse(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace vorn::commands
