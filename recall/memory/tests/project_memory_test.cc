/*
 * Tests for collecting and rendering project memory against a real index opened inside a temporary
 * home. Sessions and messages are written through the index's own writers, noted and
 * transcript_digest rows are inserted with plain SQL, and Claude Code transcripts are written as
 * JSONL files under the temporary home; collect_project_memory is then checked field by field and
 * render_project_memory as exact Markdown. The cases cover which projects qualify, how decisions
 * are chosen and ordered, the totals and lists, the noted lines, where the work got to and how it
 * started, and clipping to 200 characters.
 */
#include "recall/memory/project_memory.h"

#include <gtest/gtest.h>

#include "base/text/utf8.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// These paragraphs are copied from the rendered output so the render tests can compare whole
// strings.
const char kDecidedParagraph[] =
    "Their own sentences about this project, newest first, never paraphrased. The number is how "
    "many separate conversations said it. A 1 is something decided once, not something weaker.";
const char kRecordedParagraph[] =
    "Not their words. An AI working on this project wrote these down, and they carry no count "
    "because there is no honest one to give.";
const char kClosing[] =
    "Everything above the recorded section is quoted, word for word, from conversations already on "
    "this machine. None of it was generated.\n";

// home_ is declared before db_, so members are destroyed in reverse order and the database closes
// before the temporary home goes away.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  // Every person line becomes a "You" turn followed by a fixed assistant reply that itself reads
  // like an instruction; since decision tests never pick it up, only the person's turns are mined.
  // The stored turn count is twice the number of lines, so one line gives 2 turns.
  void add(const std::string& id, const std::string& path, int64_t ended,
           const std::vector<std::string>& person, const std::string& source = "claude-code",
           const std::string& title = "", uint32_t minutes = 0) {
    std::vector<Turn> turns;
    for (const std::string& p : person) {
      turns.push_back({"You", p});
      turns.push_back({"Assistant", "Sure. Always use whatever you say."});
    }
    Session s{id,     source, title, "app", path, "", ended, static_cast<uint32_t>(turns.size()),
              minutes};
    ASSERT_TRUE(put_session(*db_, s));
    ASSERT_TRUE(put_messages(*db_, id, turns, "fp"));
  }
  // Writes straight into the noted table, which the writers used by add do not fill.
  void note(const std::string& path, const std::string& text, const std::string& source,
            int64_t at) {
    Stmt st = db_->prepare(
        "INSERT INTO noted (project_path, text, source, recorded_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, path).bind(2, text).bind(3, source).bind(4, at);
    ASSERT_TRUE(st.run());
  }
  // Only the file path, project, last prompt and end time vary; every row has project name 'app',
  // session 's', one turn and one active minute.
  void digest(const std::string& file, const std::string& project, const std::string& last_prompt,
              int64_t ended) {
    Stmt st = db_->prepare(
        "INSERT INTO transcript_digest (path, mtime, size, session_id, project, project_name, "
        "title, last_prompt, branch, ended_at, turns, active_minutes) "
        "VALUES (?1, 0, 0, 's', ?2, 'app', '', ?3, '', ?4, 1, 1)");
    st.bind(1, file).bind(2, project).bind(3, last_prompt).bind(4, ended);
    ASSERT_TRUE(st.run());
  }
  // Formats each decision as "text (n)" so order and counts are compared in one vector.
  std::vector<std::string> decision_texts(const ProjectMemory& m) {
    std::vector<std::string> out;
    for (const Decision& d : m.decisions)
      out.push_back(d.text + " (" + std::to_string(d.conversations) + ")");
    return out;
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

// After collapsing, the text is 23 ten-letter words and 22 spaces. Eighteen words with their
// spaces take 198 characters, so the 200th falls in word 19; that word and the space before it go,
// leaving 197 plus "…" for 198. With nine-letter words, 20 words and a space fill exactly 200; the
// space is dropped and "…" added, again 200.
TEST(ClipTo200, Table) {
  // 252 characters over 23 lines; the 200th character ends inside a word,
  // which is left out whole (a word cut in two may be a credential's piece
  // the outbound gate no longer knows).
  std::string spread;
  for (int i = 0; i < 23; i++) spread += "abcdefghij\n";
  std::string clipped = clip_to_200(spread);
  EXPECT_EQ(char_count(clipped), 198u);
  EXPECT_TRUE(clipped.ends_with("abcdefghij abcdefghij…"));
  EXPECT_EQ(clipped.find('\n'), std::string::npos);
  // When it ends on a space, the space goes.
  spread.clear();
  for (int i = 0; i < 25; i++) spread += "abcdefghi\n";
  EXPECT_TRUE(clip_to_200(spread).ends_with("abcdefghi…"));
  EXPECT_EQ(char_count(clip_to_200(spread)), 200u);

  std::string exact(200, 'x');
  EXPECT_EQ(clip_to_200(exact), exact);
  // The cut lands on the space, so the 199 letters stay and "bcd" goes.
  EXPECT_EQ(clip_to_200(std::string(199, 'a') + " bcd"), std::string(199, 'a') + "…");
  // A single word longer than the limit has no space to back up to, and the test expects it cut at
  // 200.
  EXPECT_EQ(clip_to_200(std::string(201, 'e')), std::string(200, 'e') + "…");
  std::string wide;
  for (int i = 0; i < 201; i++) wide += "é";
  std::string wide200;
  for (int i = 0; i < 200; i++) wide200 += "é";
  // Counting is in characters: 201 two-byte characters keep 200 of them.
  EXPECT_EQ(clip_to_200(wide), wide200 + "…");
  // Tabs and the ideographic space U+3000 collapse like ordinary blanks, and the ends are trimmed.
  EXPECT_EQ(clip_to_200("  one\t two \u3000three  "), "one two three");
  EXPECT_EQ(clip_to_200(""), "");
}

// 179 minutes render as 2 hours and 59 as 0, so minutes are divided down rather than rounded. A
// noted line without a source shows "(an assistant)".
TEST(RenderProjectMemory, FullAndEmpty) {
  ProjectMemory m;
  m.name = "shop";
  m.path = "/w/shop";
  m.opened_with = "build me a shop";
  m.last_on = "fix the cart";
  m.decisions = {{"Always use pnpm", 3}, {"Keep prices in cents", 1}};
  m.noted = {{"Uses Stripe", "claude-code", 5}, {"Deploys on Fridays", "", 4}};
  m.recent_work = {"Cart", "Checkout"};
  m.assistants = {"claude-code", "codex"};
  m.conversations = 4;
  m.turns = 120;
  m.minutes = 179;
  EXPECT_EQ(render_project_memory(m),
            std::string("# What I am working on: shop\n\n"
                        "4 conversations across claude-code, codex, 120 exchanges, about 2 hours "
                        "of work.\n\n"
                        "It started with: build me a shop\n\n"
                        "Where it got to: fix the cart\n\n"
                        "## What has been worked on\n\n- Cart\n- Checkout\n\n"
                        "## Decided along the way\n\n") +
                kDecidedParagraph +
                "\n\n- Always use pnpm (3x)\n- Keep prices in cents (1x)\n\n"
                "## Recorded by an assistant\n\n" +
                kRecordedParagraph +
                "\n\n- Uses Stripe (claude-code)\n- Deploys on Fridays (an assistant)\n\n" +
                kClosing);

  // With no assistants the totals say "one assistant", and every empty section is left out,
  // leaving only the header, totals and closing.
  ProjectMemory empty;
  empty.name = "bare";
  empty.conversations = 1;
  empty.minutes = 59;
  EXPECT_EQ(render_project_memory(empty),
            std::string("# What I am working on: bare\n\n1 conversations across one assistant, 0 "
                        "exchanges, about 0 hours of work.\n\n") +
                kClosing);
}

// 200 sessions of 50 turns each fill the ranking; "/quiet" has only 2 turns, making it 201st, so
// it gets none while a busy one is found.
TEST_F(MemoryTest, OnlyTheBusiestTwoHundredProjects) {
  for (int i = 0; i < 200; i++) {
    Session s{
        "s" + std::to_string(i), "codex", "", "p", "/busy/" + std::to_string(i), "", 1, 50, 0};
    ASSERT_TRUE(put_session(*db_, s));
  }
  add("quiet", "/quiet", 2, {"hello"});
  EXPECT_EQ(collect_project_memory(*db_, "/quiet"), std::nullopt);
  EXPECT_TRUE(collect_project_memory(*db_, "/busy/7"));
  EXPECT_EQ(collect_project_memory(*db_, "/nowhere"), std::nullopt);
  EXPECT_EQ(collect_project_memory(*db_, ""), std::nullopt);
}

// Paths are not normalised: a trailing slash or a plain "u" for "ü" misses.
TEST_F(MemoryTest, PathsMatchByteForByte) {
  add("a", "/w/my app ü", 1, {"hello"});
  EXPECT_TRUE(collect_project_memory(*db_, "/w/my app ü"));
  EXPECT_EQ(collect_project_memory(*db_, "/w/my app ü/"), std::nullopt);
  EXPECT_EQ(collect_project_memory(*db_, "/w/my app u"), std::nullopt);
}

TEST_F(MemoryTest, RepeatedSentencesThenFillIns) {
  // Newest conversation first: c3, c2, c1.
  add("c1", "/p", 100, {"Always run the migrations before deploying.", "Prefer small commits."});
  add("c2", "/p", 200,
      {"Always run the migrations before deploying!",
       "Keep the API versioned. Keep the API versioned."});
  add("c3", "/p", 300,
      {"Never mind, do it. Use tabs in makefiles please. Avoid global state entirely.",
       "Keep the API versioned", "# pasted\nAvoid singletons in the code.",
       "Use tabs in makefiles please"});
  // The same sentence in another project must not raise the count for "/p" to 3.
  add("elsewhere", "/q", 400, {"Always run the migrations before deploying."});
  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/p");
  ASSERT_TRUE(m);
  EXPECT_EQ(decision_texts(*m), (std::vector<std::string>{
                                    "Always run the migrations before deploying (2)",
                                    // Said twice, but in one conversation: a fill-in,
                                    // and "Avoid global state" on its line is not taken.
                                    "Use tabs in makefiles please (1)",
                                    // One word key: never a repeat, though in two.
                                    "Keep the API versioned (1)",
                                    "Prefer small commits (1)",
                                }));
}

// Eleven sentences each said in two conversations; only ten come back, and the fill-in from "z" is
// not among them.
TEST_F(MemoryTest, TenRepeatedLeaveNoRoomForFillIns) {
  const char* words[] = {"alpha", "bravo", "charlie", "delta",  "echo", "foxtrot",
                         "golf",  "hotel", "india",   "juliet", "kilo"};
  std::vector<std::string> lines;
  for (const char* w : words) lines.push_back(std::string("Always test the ") + w + " module.");
  add("x", "/p", 1, lines);
  add("y", "/p", 2, lines);
  add("z", "/p", 3, {"Prefer a quiet logging setup."});
  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/p");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->decisions.size(), 10u);
  for (const Decision& d : m->decisions) EXPECT_EQ(d.conversations, 2u) << d.text;
}

TEST_F(MemoryTest, FillInsSkipSameWordsAndOneWordKeysStillCount) {
  add("a", "/p", 1, {"Use pnpm always!"});
  add("b", "/p", 2,
      {"Use Postgres please.", "Always use pnpm for packages.",
       "Never pnpm for packages, always use it."});
  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/p");
  ASSERT_TRUE(m);
  // The last line of "b" has the same words as a sentence already chosen.
  // "Use pnpm always" has one word key: never repeated, but a fill-in.
  EXPECT_EQ(decision_texts(*m),
            (std::vector<std::string>{"Use Postgres please (1)", "Always use pnpm for packages (1)",
                                      "Use pnpm always (1)"}));
}

// Minutes sum to 50 + 80 + 1 = 131 and turns to 3 × 2 = 6. Titles run newest first with "Cart"
// kept once. Of the eight noted lines, recorded at 0 through 7, the six newest (7 down to 2) stay,
// and odd ones carry "codex" as source.
TEST_F(MemoryTest, TotalsListsNotedAndWhereItGotTo) {
  add("a", "/w/shop", 100, {"hi"}, "codex", "Cart", 50);
  add("b", "/w/shop", 300, {"hi"}, "claude-code", "Checkout", 80);
  add("c", "/w/shop", 200, {"hi"}, "claude-code", "Cart", 1);
  for (int i = 0; i < 8; i++) note("/w/shop", "line " + std::to_string(i), i % 2 ? "codex" : "", i);
  note("/w/other", "not this one", "", 99);
  std::string prompt;
  for (int i = 0; i < 30; i++) prompt += "carry on with the cart\n";
  digest("/t/1.jsonl", "/w/shop", "older prompt", 10);
  digest("/t/2.jsonl", "/w/shop", prompt, 20);
  // The newest digest has an empty prompt, so last_on comes from the one ended at 20, clipped like
  // any text over 200 characters.
  digest("/t/3.jsonl", "/w/shop", "", 30);
  digest("/t/4.jsonl", "/w/other", "other project", 40);

  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/w/shop");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "app");
  EXPECT_EQ(m->path, "/w/shop");
  EXPECT_EQ(m->conversations, 3u);
  EXPECT_EQ(m->turns, 6u);
  EXPECT_EQ(m->minutes, 131u);
  EXPECT_EQ(m->assistants, (std::vector<std::string>{"claude-code", "codex"}));
  EXPECT_EQ(m->recent_work, (std::vector<std::string>{"Checkout", "Cart"}));
  ASSERT_EQ(m->noted.size(), 6u);
  EXPECT_EQ(m->noted[0].text, "line 7");
  EXPECT_EQ(m->noted[0].source, "codex");
  EXPECT_EQ(m->noted[5].text, "line 2");
  EXPECT_EQ(m->last_on, clip_to_200(prompt));
  EXPECT_TRUE(m->last_on.ends_with("…"));
  EXPECT_TRUE(m->decisions.empty());
  EXPECT_TRUE(
      json_dump(project_memory_json(*m))
          .starts_with(R"({"name":"app","path":"/w/shop","openedWith":"","lastOn":"carry)"));
  ordered_json j = project_memory_json(*m);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "openedWith", "lastOn", "decisions",
                                            "noted", "recentWork", "assistants", "conversations",
                                            "turns", "minutes"}));
  EXPECT_EQ(json_dump(j["noted"][1]), R"({"text":"line 6","source":"","recordedAt":6})");
}

// A Claude Code transcript: each line (from_assistant, content JSON).
void transcript(testing::TempHome& home, const std::string& id,
                const std::vector<std::pair<bool, std::string>>& lines) {
  std::string text;
  for (const auto& [assistant, content] : lines)
    text += std::string(R"({"type":")") + (assistant ? "assistant" : "user") +
            R"(","message":{"content":)" + content + "}}\n";
  home.write(".claude/projects/-w-shop/" + id + ".jsonl", text);
}

// Sessions end at 1000 down to 960, so the forty newest are s0 to s39 and s39 is the oldest of
// them; s40's words fall outside the window. In s39 the command turn is passed over, and the next
// person turn's text blocks are joined with an image placeholder and their white space collapsed;
// "later words" are not added.
TEST_F(MemoryTest, ItStartedWithTheOldestOfTheFortyNewest) {
  for (int i = 0; i < 41; i++) add("s" + std::to_string(i), "/w/shop", 1000 - i, {"hi"});
  transcript(home_, "s40", {{false, R"("the very first ever")"}});
  transcript(home_, "s39",
             {{false, R"("<command-name>/init</command-name>")"},
              {true, R"([{"type":"text","text":"ok"}])"},
              {false, R"([{"type":"text","text":"build me"},{"type":"image"},)"
                      R"({"type":"text","text":"a  shop\nwith a cart"}])"},
              {true, R"("sure")"},
              {false, R"("later words")"}});
  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/w/shop");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->opened_with,
            "build me [an image was here, which Vorn cannot read] a shop with a cart");
  EXPECT_NE(render_project_memory(*m).find(
                "It started with: build me [an image was here, which Vorn cannot read] a shop with "
                "a cart\n\n"),
            std::string::npos);
}

// The person's turn after the command holds only a tool result; opened_with stays empty instead of
// moving on to "fix the cart", and the render drops the line.
TEST_F(MemoryTest, NoStartWhenTheTurnAfterAFailedOneHoldsOnlyToolResults) {
  add("a", "/w/shop", 1, {"hi"});
  transcript(home_, "a",
             {{false, R"("<command-name>/init</command-name>")"},
              {true, R"([{"type":"tool_use","name":"Bash","input":{}}])"},
              {false, R"([{"type":"tool_result","tool_use_id":"t","content":"done"}])"},
              {true, R"("done")"},
              {false, R"("fix the cart")"}});
  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/w/shop");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->opened_with, "");
  EXPECT_EQ(render_project_memory(*m).find("It started with"), std::string::npos);
}

TEST_F(MemoryTest, NoStartWithoutATranscriptAndALongStartIsClipped) {
  // A codex session has no transcript file here, so no start is found.
  add("codex-1", "/w/shop", 1, {"hi"}, "codex");
  EXPECT_EQ(collect_project_memory(*db_, "/w/shop")->opened_with, "");

  add("cc-0", "/w/shop", 0, {"hi"});
  std::string words;
  // The escaped "\n" decodes to a real newline in the transcript, giving 25 nine-letter lines that
  // clip as in the second ClipTo200 case.
  for (int i = 0; i < 25; i++) words += "abcdefghi\\n";
  transcript(home_, "cc-0", {{false, "\"" + words + "\""}});
  std::string got = collect_project_memory(*db_, "/w/shop")->opened_with;
  EXPECT_EQ(char_count(got), 200u);
  EXPECT_TRUE(got.ends_with("abcdefghi…"));
}

// With no sessions the project is not known; one session with zero turns is enough to qualify, and
// it renders with its source as the only assistant.
TEST_F(MemoryTest, PersonWithNoConversations) {
  EXPECT_EQ(collect_project_memory(*db_, "/w/shop"), std::nullopt);
  Session s{"empty", "codex", "", "shop", "/w/shop", "", 1, 0, 0};
  ASSERT_TRUE(put_session(*db_, s));
  std::optional<ProjectMemory> m = collect_project_memory(*db_, "/w/shop");
  ASSERT_TRUE(m);
  EXPECT_EQ(render_project_memory(*m),
            std::string("# What I am working on: shop\n\n1 conversations across codex, 0 "
                        "exchanges, about 0 hours of work.\n\n") +
                kClosing);
}

}  // namespace
}  // namespace vorn
