#include "capture/exports/export_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_home.h"
#include "tests/support/source_tree.h"

namespace vorn {
namespace {

std::string fixture(const std::string& name) {
  return testing::read_file(::testing::source_path("capture/exports/tests/fixtures/" + name));
}

std::vector<ImportedConversation> parse_ok(std::string_view text) {
  auto r = parse_export(text);
  EXPECT_TRUE(r.has_value()) << text.substr(0, 200);
  return r ? *r : std::vector<ImportedConversation>{};
}

void expect_not_an_export(std::string_view text) {
  auto r = parse_export(text);
  ASSERT_FALSE(r.has_value()) << text.substr(0, 200);
  EXPECT_EQ(r.error(), kNotAnExportMessage);
}

TEST(ParseExport, ClaudeExport) {
  std::vector<ImportedConversation> got = parse_ok(fixture("claude_conversations.json"));
  ASSERT_EQ(got.size(), 2u);  // the third has no messages and is dropped

  const ImportedConversation& trip = got[0];
  EXPECT_EQ(trip.id, "5f1c2a9e-7b1d-4c55-9a3e-1f2b3c4d5e6f");
  EXPECT_EQ(trip.title, "Trip to Lisbon");
  EXPECT_EQ(trip.source, "claude-web");
  // Only "text" blocks of a message without text of its own; a message of
  // blanks and non-text blocks gives no turn but still dates the conversation.
  EXPECT_EQ(trip.turns, (std::vector<Turn>{{"You", "Plan three days in Lisbon for me."},
                                           {"Assistant", "Day one: Alfama and the castle.\nDay two: Belem."}}));
  EXPECT_EQ(trip.ended_at, 1714554600000);  // 2024-05-01 09:10, the last message

  const ImportedConversation& untitled = got[1];
  // The first 80 characters, the word the cut falls in left out.
  EXPECT_EQ(untitled.title, "Why does my build fail with a linker error about undefined references to");
  EXPECT_EQ(untitled.turns[1].role, "Assistant");  // an empty sender is not the person
  EXPECT_EQ(untitled.ended_at, 1712052300000);     // no message times: updated_at
}

TEST(ParseExport, ChatGptExport) {
  std::vector<ImportedConversation> got = parse_ok(fixture("chatgpt_conversations.json"));
  ASSERT_EQ(got.size(), 1u);  // the system-prompt-only conversation is dropped
  const ImportedConversation& c = got[0];
  EXPECT_EQ(c.id, "6650f0c2-aaaa-4bcd-9ef0-aa11bb22cc33");
  EXPECT_EQ(c.title, "Sourdough starter");
  EXPECT_EQ(c.source, "chatgpt");
  // Images, code without parts, tool output, system text and the user's
  // profile context give no turns; every branch is taken, in time order.
  EXPECT_EQ(c.turns, (std::vector<Turn>{{"You", "How often should I feed my starter?"},
                                        {"Assistant", "Once a day at room temperature."},
                                        {"Assistant", "Twice a day if it is warm.\n\nKeep it covered."}}));
  EXPECT_EQ(c.ended_at, 1714550130000);
}

TEST(ParseExport, TakeoutActivity) {
  std::vector<ImportedConversation> got = parse_ok(fixture("my_activity.json"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].source, "gemini");
  EXPECT_EQ(got[0].turns, (std::vector<Turn>{{"You", "Summarise the history of the printing press in two sentences"}}));
  EXPECT_EQ(got[0].ended_at, 1714566896000);
  EXPECT_EQ(got[0].id, "gemini-1714566896000-60");
  EXPECT_EQ(got[1].title, "what rhymes with orange");  // a Bard row; "Asked " once, then trimmed
  EXPECT_EQ(got[1].id, "gemini-1689321600000-23");
  // A numeric zone offset is not applied: the seconds piece is unreadable, the time reads as UTC.
  EXPECT_EQ(got[2].ended_at, 1714694400000);
  EXPECT_EQ(got[2].title, "Used an Assistant feature");
}

TEST(ParseExport, TextsThatAreNoExport) {
  for (const char* text : {
           "[]",
           "{\"uuid\": \"x\", \"chat_messages\": []}",
           "not json at all",
           "",
           "[1, 2, 3]",
           "[[]]",
           // Claude conversations without messages: Claude yields nothing, and
           // as ChatGPT or Takeout they yield nothing either.
           "[{\"uuid\": \"a\", \"name\": \"n\", \"chat_messages\": []}]",
           // Every Takeout row from another product.
           "[{\"header\": \"Search\", \"title\": \"Searched for x\", \"time\": \"2024-01-01T00:00:00Z\"}]",
       }) {
    SCOPED_TRACE(text);
    expect_not_an_export(text);
  }
}

// What makes the text unreadable as a format; each text is otherwise a valid
// Claude export, and none of them yields anything as the other formats.
TEST(ParseExport, StrictReading) {
  const std::string good =
      R"([{"uuid":"u1","name":"n","chat_messages":[{"sender":"human","text":"hello there"}]}])";
  ASSERT_EQ(parse_ok(good).size(), 1u);
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"null name", R"([{"uuid":"u1","name":null,"chat_messages":[{"sender":"human","text":"hi"}]}])"},
      {"null text", R"([{"uuid":"u1","chat_messages":[{"sender":"human","text":null}]}])"},
      {"null list", R"([{"uuid":"u1","chat_messages":null}])"},
      {"number for text", R"([{"uuid":"u1","name":5,"chat_messages":[{"sender":"human","text":"hi"}]}])"},
      {"missing uuid", R"([{"name":"n","chat_messages":[{"sender":"human","text":"hi"}]}])"},
      {"uuid twice", R"([{"uuid":"u1","uuid":"u2","chat_messages":[{"sender":"human","text":"hi"}]}])"},
      {"ignored key twice", R"([{"uuid":"u1","x":1,"x":2,"chat_messages":[{"sender":"human","text":"hi"}]}])"},
      {"key twice deep inside an ignored value",
       R"([{"uuid":"u1","account":{"a":{"b":1,"b":1}},"chat_messages":[{"sender":"human","text":"hi"}]}])"},
      {"trailing text", good + " []"},
      {"a NUL byte and text after the array", good + std::string("\0 junk", 6)},
      {"a NUL byte after the array", good + std::string(1, '\0')},
      {"trailing comma", R"([{"uuid":"u1","chat_messages":[{"sender":"human","text":"hi"}]},])"},
      {"element not an object", R"([{"uuid":"u1","chat_messages":[{"sender":"human","text":"hi"}]}, 7])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    expect_not_an_export(c.text);
  }
  // Keys of the same name in different objects are fine; unknown keys of any
  // shape (null included) are skipped.
  EXPECT_EQ(parse_ok(R"([{"uuid":"u1","extra":null,"more":[{"deep":[1,{"x":null}]}],
      "chat_messages":[{"sender":"human","text":"a","extra":true},{"sender":"human","text":"b","extra":false}]}])")
                .size(),
            1u);
}

TEST(ParseExport, ClaudeMessageText) {
  // Own text when it has any; otherwise the "text" blocks only.
  auto got = parse_ok(R"([{"uuid":"u","chat_messages":[
    {"sender":"human","text":"  ","content":[{"type":"text","text":"first block"},{"type":"tool_use","text":"not this"}]},
    {"sender":"assistant","text":"own text","content":[{"type":"text","text":"ignored"}]},
    {"sender":"robot","text":"x"},
    {"sender":"Human","text":"y"},
    {"text":"z"}]}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].turns, (std::vector<Turn>{{"You", "first block"},
                                             {"Assistant", "own text"},
                                             {"Assistant", "x"},
                                             {"Assistant", "y"},
                                             {"Assistant", "z"}}));
  EXPECT_EQ(got[0].title, "first block");
  EXPECT_EQ(got[0].ended_at, 0);  // no time anywhere
}

TEST(ParseExport, ChatGptTitlesIdsAndTimes) {
  std::string long_message(200, 'q');
  long_message.replace(0, 4, "Ünïc");  // 80 characters, not bytes
  auto got = parse_ok(R"([{"title":"","mapping":{"a":{"message":{"author":{"role":"user"},"content":{"parts":[")" +
                      long_message + R"("]}}}}}])");
  ASSERT_EQ(got.size(), 1u);
  std::string want = "Ünïc" + std::string(76, 'q');
  EXPECT_EQ(got[0].title, want);
  EXPECT_EQ(got[0].id, want);  // neither id nor conversation_id
  EXPECT_EQ(got[0].ended_at, 0);

  // conversation_id stands in for a missing (or null) id.
  got = parse_ok(R"([{"title":"t","id":null,"conversation_id":"c-1","mapping":{
      "a":{"message":{"author":{"role":"user"},"content":{"parts":["hi"]}}}}}])");
  EXPECT_EQ(got[0].id, "c-1");

  // An untimed message sorts before the timed ones; the only timed message is
  // the last one and dates the conversation.
  got = parse_ok(R"([{"title":"t","id":"i","create_time":5,"update_time":6,"mapping":{
      "late":{"message":{"author":{"role":"assistant"},"create_time":1700000000.9999,"content":{"parts":["answer"]}}},
      "early":{"message":{"author":{"role":"user"},"create_time":null,"content":{"parts":["question"]}}}}}])");
  EXPECT_EQ(got[0].turns, (std::vector<Turn>{{"You", "question"}, {"Assistant", "answer"}}));
  EXPECT_EQ(got[0].ended_at, 1700000000999);  // cut toward zero

  // Without a timed last turn: update_time, else create_time.
  got = parse_ok(R"([{"title":"t","id":"i","create_time":5.5,"update_time":6.25,"mapping":{
      "m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}},
      {"title":"t","id":"j","create_time":5.5,"mapping":{
      "m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ended_at, 6250);
  EXPECT_EQ(got[1].ended_at, 5500);

  // A message that is not a record, or a role that is not a text, is no ChatGPT export.
  expect_not_an_export(R"([{"title":"t","mapping":{"a":{"message":{"author":{"role":7},"content":{"parts":["x"]}}}}}])");
  expect_not_an_export(R"([{"title":"t","mapping":{"a":null}}])");
}

// A title made of the first message's start is stored before any gate has
// seen it: a cut through a token would keep a piece too short to be known
// by its shape, so the word the cut falls in is left out.
TEST(ParseExport, AnUntitledConversationsTitleNeverEndsInsideAWord) {
  std::string token = "ghp_" + std::string(36, 'Q');
  std::string message = "Please rotate the deploy token that leaked into the build log yesterday " +
                        token + " before noon";
  auto got = parse_ok(R"([{"title":"","id":"c","mapping":{"a":{"message":{"author":{"role":"user"},)"
                      R"("content":{"parts":[")" + message + R"("]}}}}}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title,
            "Please rotate the deploy token that leaked into the build log yesterday");
  got = parse_ok(R"([{"header":"Gemini Apps","title":"Prompted )" + message + R"(","time":"x"}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title,
            "Please rotate the deploy token that leaked into the build log yesterday");
}

// The mapping is a tree by its parent/children links, but real exports carry
// cycles and dangling links; every message counts and nothing loops.
TEST(ParseExport, ChatGptMappingCyclesAndMissingParents) {
  auto got = parse_ok(R"([{"title":"loop","id":"l","mapping":{
      "a":{"parent":"b","children":["b"],"message":{"author":{"role":"user"},"create_time":1,"content":{"parts":["one"]}}},
      "b":{"parent":"a","children":["a"],"message":{"author":{"role":"assistant"},"create_time":2,"content":{"parts":["two"]}}},
      "c":{"parent":"gone","children":["nowhere"],"message":{"author":{"role":"user"},"create_time":3,"content":{"parts":["three"]}}}}}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].turns.size(), 3u);
  EXPECT_EQ(got[0].turns[2].body, "three");
  // The same node id twice in one mapping is a key given twice.
  expect_not_an_export(R"([{"title":"t","mapping":{
      "a":{"message":{"author":{"role":"user"},"content":{"parts":["x"]}}},
      "a":{"message":{"author":{"role":"user"},"content":{"parts":["y"]}}}}}])");
}

TEST(ParseExport, TakeoutPromptPrefixes) {
  auto got = parse_ok(
      R"([{"header":"Gemini Apps","title":"Prompted  hello ","time":"2024-05-01T12:34:56.789Z"},
          {"header":"Gemini Apps","title":"Prompted Prompted Asked Asked twice","time":"x"},
          {"header":"gemini","title":"Prompted lower-case header","time":"x"},
          {"header":"Bard and Gemini","title":"Asked Prompted order matters","time":"x"}])");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].turns[0].body, "hello");
  EXPECT_EQ(got[0].id, "gemini-1714566896000-5");
  EXPECT_EQ(got[1].turns[0].body, "twice");
  EXPECT_EQ(got[1].ended_at, 0);
  EXPECT_EQ(got[1].id, "gemini-0-5");
  EXPECT_EQ(got[2].turns[0].body, "Prompted order matters");
}

TEST(ParseExport, InvalidUtf8IsReplacedNotRefused) {
  std::string text = "[{\"uuid\":\"u\",\"chat_messages\":[{\"sender\":\"human\",\"text\":\"caf\xE9 au lait\"}]}]";
  auto got = parse_ok(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].turns[0].body, "caf\uFFFD au lait");
}

// What a JavaScript slice through an emoji writes: half of a surrogate pair.
TEST(ParseExport, LoneSurrogatesAreReplacedNotRefused) {
  auto got = parse_ok(
      R"([{"title":"Smile \ud83d","id":"i","mapping":{"a":{"message":{"author":{"role":"user"},)"
      R"("content":{"parts":["cut \ude00 here \ud83d\ude00 whole"]}}}}}])");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "Smile \uFFFD");
  EXPECT_EQ(got[0].turns[0].body, "cut \uFFFD here \U0001F600 whole");
}

// A date no page can show (1e13 seconds and more, or before 1970) is no date:
// the conversation is kept, with the next time the format offers or none.
TEST(ParseExport, DatesOutOfRangeAreUnknown) {
  struct Case {
    std::string text;
    int64_t ended_at;
  } cases[] = {
      // ChatGPT: update_time in seconds, the last turn's create_time first.
      {R"([{"title":"t","id":"i","update_time":1e13,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       0},
      {R"([{"title":"t","id":"i","update_time":1e16,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       0},
      {R"([{"title":"t","id":"i","update_time":1e300,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       0},
      {R"([{"title":"t","id":"i","update_time":-1e300,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       0},
      {R"([{"title":"t","id":"i","update_time":1e300,"create_time":1700000000,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       1700000000000},
      {R"([{"title":"t","id":"i","update_time":1700000000,"mapping":{"m":{"message":{"author":{"role":"user"},"create_time":1e16,"content":{"parts":["q"]}}}}}])",
       1700000000000},
      {R"([{"title":"t","id":"i","update_time":253402300799.999,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       253402300799999},
      {R"([{"title":"t","id":"i","update_time":253402300800,"mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["q"]}}}}}])",
       0},
      // Claude: the last message's time, else updated_at, else created_at.
      {R"([{"uuid":"u","updated_at":"2024-05-01T12:00:00Z","chat_messages":[{"sender":"human","text":"q","created_at":"275760-09-14T00:00:00Z"}]}])",
       1714564800000},
      {R"([{"uuid":"u","created_at":"1969-07-20T20:17:00Z","chat_messages":[{"sender":"human","text":"q"}]}])",
       0},
      {R"([{"uuid":"u","created_at":"99999999-01-01","chat_messages":[{"sender":"human","text":"q"}]}])",
       0},
      // Takeout.
      {R"([{"header":"Gemini Apps","title":"Prompted hi","time":"+20000-01-01T00:00:00Z"}])", 0},
      {R"([{"header":"Gemini Apps","title":"Prompted hi","time":"0001-01-01T00:00:00Z"}])", 0},
  };
  for (const Case& c : cases) {
    auto got = parse_ok(c.text);
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(got[0].ended_at, c.ended_at) << c.text;
  }
}

// Deep nesting anywhere is refused without exhausting the stack; ordinary
// nesting inside skipped values is fine.
TEST(ParseExport, DeepNesting) {
  std::string deep(200000, '[');
  expect_not_an_export(deep);
  expect_not_an_export(deep + std::string(200000, ']'));
  std::string inner = std::string(600, '[') + std::string(600, ']');
  expect_not_an_export(R"([{"uuid":"u","x":)" + inner + R"(,"chat_messages":[{"sender":"human","text":"hi"}]}])");
  std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_EQ(parse_ok(R"([{"uuid":"u","x":)" + fine + R"(,"chat_messages":[{"sender":"human","text":"hi"}]}])").size(), 1u);
}

TEST(ReadExport, StreamsInFileOrderAndDetectsTheFormat) {
  std::string text = fixture("chatgpt_conversations.json");
  EXPECT_EQ(detect_export_format(text), ExportFormat::kChatGpt);
  EXPECT_EQ(detect_export_format(fixture("claude_conversations.json")), ExportFormat::kClaude);
  EXPECT_EQ(detect_export_format(fixture("my_activity.json")), ExportFormat::kTakeout);
  EXPECT_EQ(detect_export_format("[]"), std::nullopt);
  // A ChatGPT export does not read as Claude (no uuid).
  size_t calls = 0;
  EXPECT_FALSE(read_export(text, ExportFormat::kClaude, [&](ImportedConversation&&) { calls++; }));
  EXPECT_EQ(calls, 0u);
  std::vector<std::string> ids;
  EXPECT_TRUE(read_export(fixture("claude_conversations.json"), ExportFormat::kClaude,
                          [&](ImportedConversation&& c) { ids.push_back(c.id); }));
  EXPECT_EQ(ids, (std::vector<std::string>{"5f1c2a9e-7b1d-4c55-9a3e-1f2b3c4d5e6f",
                                           "8a7b6c5d-1111-4222-8333-444455556666"}));
}

// The format is the one parse_export reads the text in, imperfect text too.
TEST(ReadExport, DetectsTheFormatParseExportReads) {
  struct Case {
    std::string text;
    std::optional<ExportFormat> format;
  } cases[] = {
      {R"([{"uuid":"u","chat_messages":[{"sender":"human","text":"trip\ud41d\ude00"}]}])", ExportFormat::kClaude},
      {R"([{"uuid":"u","chat_messages":[{"sender":"human","text":"half \ud83d"}]}])", ExportFormat::kClaude},
      {"[{\"uuid\":\"u\",\"chat_messages\":[{\"sender\":\"human\",\"text\":\"caf\xE9\"}]}]", ExportFormat::kClaude},
      {R"([{"title":"t","id":"i","mapping":{"m":{"message":{"author":{"role":"user"},"content":{"parts":["\udc00"]}}}}}])",
       ExportFormat::kChatGpt},
      {R"([{"header":"Gemini Apps","title":"Prompted \udbff hi","time":"2024-05-01T12:00:00Z"}])", ExportFormat::kTakeout},
      {R"([{"uuid":"u","chat_messages":[{"sender":"human","text":"\ud83d"}]},])", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_export_format(c.text), c.format) << c.text;
    EXPECT_EQ(parse_export(c.text).has_value(), c.format.has_value()) << c.text;
  }
}

TEST(ParseExportTime, Table) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"2024-05-01T12:34:56.789Z", 1714566896000},
      {"2024-05-01", 1714521600000},
      {"2024-05-01T", 1714521600000},
      {"2024-13-01", 0},
      {"2024-00-01", 0},
      {"2024-05-32", 0},
      {"2024-05-01 12:34:56", 0},  // no "T": the day piece holds the time
      {"2024-05", 0},
      {"", 0},
      {"yesterday", 0},
      {"1969-12-31T23:59:59Z", -1000},
      {"1970-01-01T00:00:00Z", 0},
      {"2023-02-31", 1677801600000},      // counts on into March
      {"+2024-+05-+01", 1714521600000},   // signed pieces
      {"2024-05-01T12:34:56+02:00", 1714566840000},  // seconds unreadable, offset not applied
      {"2024-05-01T12:34ZZZ", 1714566840000},
      {"2024-05-01T25:61:61", 1714521600000 + 25 * 3600000LL + 61 * 60000 + 61000},
      {"2024-05-01Tab:cd:ef", 1714521600000},
      {"2024-05-01T12:34:56.789:99", 1714566896000},
      {"99999999999999-01-01", 0},  // past the 64-bit range of milliseconds
      {"0000-03-01", -62162035200000},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_export_time(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vorn
