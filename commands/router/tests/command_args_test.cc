// Argument decoding against the real catalogue: one row per kind of bad
// argument, each with the exact text the front end receives, and the
// arguments a body then reads.
#include "commands/router/command_args.h"

#include <gtest/gtest.h>

namespace vorn::commands {
namespace {

// Records a test failure naming the command when the catalogue has no entry for it.
const CommandEntry& entry(std::string_view name) {
  const CommandEntry* e = builtin_catalogue().find(name);
  EXPECT_TRUE(e) << name;
  return *e;
}

// Decodes the way the router does: text the JSON reader refuses becomes a null value, which
// decode_args reads as an object without keys. Every command with a required key is then rejected
// for its first one, as the "null" and "true" rows below show.
std::expected<CommandArgs, std::string> decode(std::string_view name, std::string_view args) {
  std::optional<json> parsed = parse_json(args);
  json v = parsed ? *parsed : json();
  return decode_args(entry(name), v);
}

// Every rejection has the form "invalid args `key` for command `name`: " followed by a detail. An
// absent key reads "command NAME missing required key KEY", and a wrong type reads "invalid type:
// KIND `value`, expected TYPE".
TEST(CommandArgs, RejectionTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* want;
  } cases[] = {
      // clang-format off
      // Absent keys, and argument "objects" that are not objects.
      {"set_brief", "{}", "invalid args `on` for command `set_brief`: command set_brief missing required key on"},
      {"set_brief", "[true]", "invalid args `on` for command `set_brief`: command set_brief missing required key on"},
      {"set_brief", "true", "invalid args `on` for command `set_brief`: command set_brief missing required key on"},
      {"set_brief", "\"on\"", "invalid args `on` for command `set_brief`: command set_brief missing required key on"},
      {"set_brief", "null", "invalid args `on` for command `set_brief`: command set_brief missing required key on"},
      {"set_brief", R"({"On": true})", "invalid args `on` for command `set_brief`: command set_brief missing required key on"},
      // Wrong types for a boolean.
      {"set_brief", R"({"on": "yes"})", "invalid args `on` for command `set_brief`: invalid type: string \"yes\", expected a boolean"},
      {"set_brief", R"({"on": 1})", "invalid args `on` for command `set_brief`: invalid type: integer `1`, expected a boolean"},
      {"set_brief", R"({"on": null})", "invalid args `on` for command `set_brief`: invalid type: null, expected a boolean"},
      {"set_brief", R"({"on": {"on": true}})", "invalid args `on` for command `set_brief`: invalid type: map, expected a boolean"},
      {"set_brief", R"({"on": [true]})", "invalid args `on` for command `set_brief`: invalid type: sequence, expected a boolean"},
      // Counts: fractions, negatives, too large, other types.
      {"recent_work", R"({"limit": 1.5})", "invalid args `limit` for command `recent_work`: invalid type: floating point `1.5`, expected u64"},
      {"recent_work", R"({"limit": 2.0})", "invalid args `limit` for command `recent_work`: invalid type: floating point `2.0`, expected u64"},
      {"recent_work", R"({"limit": 1e2})", "invalid args `limit` for command `recent_work`: invalid type: floating point `100.0`, expected u64"},
      {"recent_work", R"({"limit": -1})", "invalid args `limit` for command `recent_work`: invalid value: integer `-1`, expected u64"},
      {"recent_work", R"({"limit": 18446744073709551616})", "invalid args `limit` for command `recent_work`: invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"recent_work", R"({"limit": "10"})", "invalid args `limit` for command `recent_work`: invalid type: string \"10\", expected u64"},
      {"recent_work", R"({"limit": null})", "invalid args `limit` for command `recent_work`: invalid type: null, expected u64"},
      // Keys are read in the catalogue's order: the first failing one is named.
      {"search_conversations", R"({"limit": -1})", "invalid args `query` for command `search_conversations`: command search_conversations missing required key query"},
      {"search_conversations", R"({"query": 5, "limit": -1})", "invalid args `query` for command `search_conversations`: invalid type: integer `5`, expected a string"},
      {"search_conversations", R"({"query": "x", "limit": -1})", "invalid args `limit` for command `search_conversations`: invalid value: integer `-1`, expected u64"},
      // Strings.
      {"import_export", R"({"json": null})", "invalid args `json` for command `import_export`: invalid type: null, expected a string"},
      {"import_export", R"({"json": false})", "invalid args `json` for command `import_export`: invalid type: boolean `false`, expected a string"},
      {"set_team_folder", R"({"path": 7})", "invalid args `path` for command `set_team_folder`: invalid type: integer `7`, expected a string"},
      // Numbers.
      {"move_pill", R"({"dx": "1", "dy": 2})", "invalid args `dx` for command `move_pill`: invalid type: string \"1\", expected f64"},
      {"move_pill", R"({"dx": 1})", "invalid args `dy` for command `move_pill`: command move_pill missing required key dy"},
      {"move_pill", R"({"dx": 1, "dy": true})", "invalid args `dy` for command `move_pill`: invalid type: boolean `true`, expected f64"},
      // A handover record: sessionId first, assistant last.
      {"hand_over_into", R"({"source": "codex"})", "invalid args `sessionId` for command `hand_over_into`: command hand_over_into missing required key sessionId"},
      {"hand_over_into", R"({"sessionId": "s", "source": "c", "resumePoint": "", "when": "", "project": "", "title": "t"})",
       "invalid args `assistant` for command `hand_over_into`: command hand_over_into missing required key assistant"},
      // clang-format on
  };
  // The numbers keep the kind the JSON reader gave them. 1e2 is a floating-point value and is
  // shown as `100.0`; 2.0 is refused even though it is whole. 18446744073709551616 is 2^64, one
  // past the largest u64, so the reader holds it as a double and shows it as
  // `1.8446744073709552e19`. -1 stays an integer and is refused as an invalid value, not an
  // invalid type.
  for (const Case& c : cases) {
    std::expected<CommandArgs, std::string> got = decode(c.command, c.args);
    ASSERT_FALSE(got) << c.command << " " << c.args;
    EXPECT_EQ(got.error(), c.want) << c.command << " " << c.args;
  }
}

// 18446744073709551615 is 2^64 − 1, the largest u64, and it is accepted as a count. The undeclared
// "extra" key, with its nested array and object, is ignored rather than rejected.
TEST(CommandArgs, AcceptedValuesAndUndeclaredKeys) {
  auto search =
      decode("search_conversations",
             R"({"query": "löwe", "limit": 18446744073709551615, "extra": [1, {"x": null}]})");
  ASSERT_TRUE(search) << search.error();
  EXPECT_EQ(search->string("query"), "löwe");
  EXPECT_EQ(search->count("limit"), 18446744073709551615ull);

  // Zero is a valid count: the only bounds are those of u64.
  auto zero = decode("recent_work", R"({"limit": 0})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->count("limit"), 0u);

  // An integer such as -3 is accepted where a number is expected and is read back as the double
  // -3.0.
  auto moved = decode("move_pill", R"({"dx": -3, "dy": 2.5})");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->number("dx"), -3.0);
  EXPECT_EQ(moved->number("dy"), 2.5);

  // An undeclared key beside a declared one does not affect decoding.
  auto on = decode("set_brief", R"({"on": false, "on2": "x"})");
  ASSERT_TRUE(on);
  EXPECT_FALSE(on->boolean("on"));

  // An optional string: absent, null and a text.
  for (const char* args : {"{}", R"({"path": null})", "[]", "null"}) {
    // An optional string decodes as nullopt when the key is absent or null. It also does so when
    // the argument value is not an object at all, since that reads as having no keys.
    auto none = decode("set_team_folder", args);
    ASSERT_TRUE(none) << args;
    EXPECT_EQ(none->optional_string("path"), std::nullopt) << args;
  }
  // The empty string is a present value, distinct from nullopt.
  auto some = decode("set_team_folder", R"({"path": ""})");
  ASSERT_TRUE(some);
  EXPECT_EQ(some->optional_string("path"), "");

  // A command without arguments takes whatever it is sent.
  for (const char* args : {"{}", "[]", "42", "null", R"({"on": "x"})"})
    EXPECT_TRUE(decode("brief_status", args)) << args;

  // Reading a key the command does not declare, or as another type, is empty.
  EXPECT_EQ(on->string("on"), "");
  // The getters do not throw: reading a declared boolean as a count gives 0, and a boolean key
  // that was never declared gives false.
  EXPECT_EQ(on->count("on"), 0u);
  EXPECT_FALSE(search->boolean("nothing"));
}

// A 10 MiB string decodes at its full length.
TEST(CommandArgs, LargeTextsAreMovedAndLargeMismatchesDescribedWhole) {
  std::string big(10 * 1024 * 1024, 'a');
  json args = {{"json", big}};
  auto got = decode_args(entry("import_export"), args);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->string("json").size(), big.size());

  // When a 10 MiB string is refused, the rejection quotes it in full: the text is checked at both
  // its start and its end, so nothing is cut from the middle of the description.
  json wrong = {{"on", big}};
  auto rejected = decode_args(entry("set_brief"), wrong);
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().starts_with(
      "invalid args `on` for command `set_brief`: invalid type: string \"aaa"));
  EXPECT_TRUE(rejected.error().ends_with("aaa\", expected a boolean"));
}

}  // namespace
}  // namespace vorn::commands
