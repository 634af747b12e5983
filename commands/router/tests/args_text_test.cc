// The argument text read in place: it must read exactly what the JSON reader
// reads (checked case by case and on many mutated texts), and a large string
// argument must reach the body in the very buffer the text arrived in.
#include "commands/router/args_text.h"

#include <gtest/gtest.h>

#include <random>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

// What the router read before: the JSON reader's object, else null.
json reference(std::string_view text) {
  std::optional<json> v = parse_json(text);
  return v && v->is_object() ? *v : json();
}

void expect_same_as_reader(const std::string& text) {
  json want = reference(text);
  EXPECT_EQ(read_args_text(text), want) << ::testing::PrintToString(text);
  EXPECT_EQ(is_json_text(text), parse_json(text).has_value()) << ::testing::PrintToString(text);
}

TEST(ArgsText, ReadsWhatTheJsonReaderReads) {
  const std::string cases[] = {
      // Objects of every kind of value.
      "{}", " {\t}\r\n", R"({"a":"b"})", R"({"on": true, "limit": 50, "x": null})",
      R"({"n": -0, "f": 1.5e3, "big": 18446744073709551616, "neg": -12})",
      R"({"nested": {"a": [1, "two", {"three": "]}\"["}], "b": {}}, "s": "x"})",
      R"({"a": [], "b": [[]], "c": "", "": "empty key"})",
      // Escapes, surrogate pairs, UTF-8.
      R"({"e": "\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u20AC \ud83d\ude00 \u0000"})",
      "{\"u\": \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"}",
      // A key given twice: the last value counts, whatever its kind.
      R"({"a": "short", "a": "the longer one"})", R"({"a": "the longer one", "a": "short"})",
      R"({"a": "text", "a": 5})", R"({"a": 5, "a": "text", "b": "longer text here"})",
      // A byte-order mark at the start only.
      "\xEF\xBB\xBF{\"a\": 1}", "\xEF\xBB\xBF {\"a\": 1}", "{\"a\": 1}\xEF\xBB\xBF",
      // Not objects: read as no keys.
      "", " ", "[]", "[1, 2]", "\"text\"", "5", "true", "null", "\xEF\xBB\xBF",
      // Not JSON.
      "{", "}", "{\"a\"}", "{\"a\":}", "{\"a\" 1}", "{\"a\":1,}", "{,}", "{\"a\":1 \"b\":2}",
      "{a: 1}", "{'a': 1}", "{\"a\": 1}}", "{\"a\": 1} x", std::string("{\"a\": 1}\0", 9),
      std::string("{\"a\": 1}\0 x", 11), std::string("{\"a\": 1\0}", 9),
      std::string("{\"a\": [1\0]}", 11), std::string("{\"a\"\0: 1}", 9),
      "{\"a\": tru}", "{\"a\": truee}", "{\"a\": nul}", "{\"a\": 01}", "{\"a\": 1.}",
      "{\"a\": -}", "{\"a\": +1}", "{\"a\": .5}", "{\"a\": 0x10}", "{\"a\": NaN}",
      "{\"a\": [1,]}", "{\"a\": [1}", "{\"a\": {\"b\": 1]}", "{\"a\": [1]]}",
      "{\"a\": \"unterminated}", "{\"a\": \"tab\there\"}", "{\"a\": \"nl\nhere\"}",
      "{\"a\": \"\\x\"}", "{\"a\": \"\\u12\"}", "{\"a\": \"\\u12G4\"}", "{\"a\": \"\\\"}",
      "{\"a\": \"\\ud83d\"}", "{\"a\": \"\\ud83d x\"}", "{\"a\": \"\\ud83d\\u0041\"}",
      "{\"a\": \"\\ude00\"}", "{\"a\": \"\\ud83d\\ud83d\"}",
      "{\"a\": \"\xC3\"}", "{\"a\": \"\xC0\xAF\"}", "{\"a\": \"\xE0\x80\xAF\"}",
      "{\"a\": \"\xED\xA0\x80\"}", "{\"a\": \"\xF4\x90\x80\x80\"}", "{\"a\": \"\xFF\"}",
      "{\"\xFF\": 1}", "{\"a\": [\"\xFF\"]}", "{\"a\": \"\\u00\"}",
  };
  for (const std::string& text : cases) expect_same_as_reader(text);
}

// A value inside the object was handed to the JSON reader on its own, which
// skips a byte-order mark at the start of what it reads, so a mark before a
// value was accepted there and nowhere else; and a NUL byte after the object
// was taken for the end of the text, as the JSON reader took it then.
TEST(ArgsText, AByteOrderMarkOrANulByteIsRefusedWhereTheJsonReaderRefusesIt) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "{\"a\": \xEF\xBB\xBF" "1}", "{\"a\":\xEF\xBB\xBFtrue}", "{\"a\": \xEF\xBB\xBF[1]}",
      "{\"a\": \xEF\xBB\xBF{}}", "{\"a\": 1, \"b\": \xEF\xBB\xBFnull}", "{\xEF\xBB\xBF\"a\": 1}",
      "{\"a\": 1\xEF\xBB\xBF}", "{\"a\": 1}\0"s, "{\"a\": 1}\0 {\"b\": 2}"s, "\xEF\xBB\xBF{\"a\": 1}\0"s,
      "[1]\0"s, "[1]\0junk"s, "\"x\"\0"s,
  };
  for (const std::string& text : cases) {
    expect_same_as_reader(text);
    EXPECT_TRUE(read_args_text(text).is_null()) << ::testing::PrintToString(text);
    EXPECT_FALSE(is_json_text(text)) << ::testing::PrintToString(text);
  }
}

// A text that is not an object was judged by the library alone, without
// the reader's limit on nesting.
TEST(ArgsText, IsJsonTextRefusesNestingTheJsonReaderRefuses) {
  for (int depth : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(is_json_text(text), depth <= kMaxJsonDepth) << depth;
  }
}

TEST(ArgsText, RefusesNestingTheJsonReaderRefuses) {
  for (int depth : {511, 512, 513, 100'000}) {
    // The object itself is one level.
    std::string text = "{\"a\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    EXPECT_EQ(read_args_text(text), reference(text)) << depth;
    EXPECT_EQ(read_args_text(text).is_object(), depth <= kMaxJsonDepth) << depth;
  }
  // Brackets inside strings are not nesting.
  std::string in_string = "{\"a\": [\"" + std::string(2000, '[') + "\"], \"b\": \"x\"}";
  EXPECT_EQ(read_args_text(in_string), reference(in_string));
}

// Texts a byte or a few away from valid ones, read both ways.
TEST(ArgsText, MutatedTextsReadAsTheJsonReaderReadsThem) {
  const std::string seeds[] = {
      R"({"query": "parser \"tabs\" \u00e9\ud83d\ude00", "limit": 50})",
      R"({"json": "[{\"id\":\"x\",\"mapping\":{}}]", "extra": [1, {"k": "v"}], "on": false})",
      "{\"path\": \"/home/me/caf\xC3\xA9\", \"n\": -1.5e-3, \"z\": null}",
  };
  const char alphabet[] = "{}[]\":,\\u0aE \t\n-.+etrfnl\xC3\xA9\xF0\x9F\xED\xA0" "\0";
  std::mt19937 rng(16);
  for (int round = 0; round < 20'000; round++) {
    std::string text = seeds[round % std::size(seeds)];
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); e++) {
      size_t at = rng() % text.size();
      char c = alphabet[rng() % sizeof alphabet];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<long>(at), c); break;
        default: text.erase(at, 1); break;
      }
    }
    json want = reference(text);
    json got = read_args_text(text);
    if (got != want || is_json_text(text) != parse_json(text).has_value()) {
      ADD_FAILURE() << "differs on " << ::testing::PrintToString(text);
      break;
    }
  }
}

TEST(ArgsText, TheLongestStringTakesOverTheTextsBuffer) {
  std::string text = R"({"a": "short", "json": ")" + std::string(1 << 20, 'x') + R"(\n", "n": 3})";
  const char* buffer = text.data();
  json v = read_args_text(std::move(text));
  const std::string& long_one = v["json"].get_ref<const std::string&>();
  EXPECT_EQ(long_one.data(), buffer);
  EXPECT_EQ(long_one.size(), (1u << 20) + 1);
  EXPECT_EQ(long_one.back(), '\n');
  EXPECT_EQ(v["a"], "short");
  EXPECT_EQ(v["n"], 3);
}

// From the call to the body, a large text is never copied.
TEST(ArgsText, ALargeArgumentReachesTheBodyInTheBufferItCameIn) {
  testing::TempHome home;
  HeadlessPorts ports;
  CommandContext context = ports.context();
  const char* seen = nullptr;
  CommandTable table;
  table.add("import_export", [&](const CommandArgs& args, const CommandContext&) -> BodyResult {
    seen = args.string("json").data();
    return args.string("json").size();
  });
  Router router(std::move(table), context);
  std::string text = R"({"json": ")" + std::string(1 << 20, 'x') + "\"}";
  const char* buffer = text.data();
  std::optional<Answer> a = call_and_wait(router, "import_export", std::move(text));
  ASSERT_TRUE(a && a->resolved);
  EXPECT_EQ(a->text, std::to_string(1 << 20));
  EXPECT_EQ(seen, buffer);
}

}  // namespace
}  // namespace vorn::commands
