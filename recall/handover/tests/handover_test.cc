/*
 * Checks compose_handover from end to end, and the helpers it exposes, by building turns and a
 * HandoverContext and inspecting the text that comes back. Two tests compare whole renderings
 * against fixture files. The rest probe one feature at a time: empty input, wording chosen by
 * source, the resume point, summary lines, escaping, the includes clause, the notes about left-out
 * turns and redactions, and invalid UTF-8. The third argument picks the rendering, with false for
 * tagged and true for markdown, and each test fills only the context fields it needs.
 */
#include "recall/handover/handover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text/utf8.h"
#include "recall/outbound/tests/secret_cases.h"
#include "tests/support/source_tree.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Reads a file from the fixtures directory of the source tree. The whole-rendering tests compare
// byte for byte, so any wording change in compose_handover needs these fixture files updated to
// match.
std::string fixture(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(::testing::source_path("recall/handover/tests/fixtures"));
  return testing::read_file((dir / name).string());
}

// Each helper wraps one said block; the flag after the blocks is false for the person and true for
// the assistant.
HandoverTurn person(std::string text) { return HandoverTurn{{said_block(std::move(text))}, false}; }
HandoverTurn assistant(std::string text) {
  return HandoverTurn{{said_block(std::move(text))}, true};
}

// Counts overlapping matches too, because each search restarts one past the previous hit rather
// than after the whole match: "aaa" holds "aa" twice.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Covers every block kind: said, reasoning, tool run, a failing tool result and a stopped block.
// It also holds a "thanks" turn and markup characters in the first prompt for escaping.
std::vector<HandoverTurn> full_conversation() {
  return {
      person("Fix the login bug & the <form> layout"),
      HandoverTurn{{reasoning_block("Check auth.ts first"),
                    tool_run_block("Bash", "grep -n \"login\" src/auth.ts")},
                   true},
      HandoverTurn{{tool_result_block("toolu_01", "grep: src/auth.ts: No such file", true)}, false},
      HandoverTurn{{said_block("The file moved; I will look in lib/."), stopped_block()}, true},
      person("thanks"),
      person("Now add a test for it"),
  };
}

// Every field is set, with "&" and "<" in the team instruction for escaping, and a resume point
// that matches the last prompt once its spaces and newline are trimmed.
HandoverContext full_context() {
  HandoverContext c;
  c.source = "claude-code";
  c.when = "2 hours ago";
  c.project = "shop";
  c.resume_point = "  Now add a test for it\n";
  c.standing_instructions = {"Always use pnpm", "Never push to main"};
  c.team_instructions = {{"Ana & Bo", "Prefer small PRs <300 lines"}};
  return c;
}

TEST(ComposeHandover, TaggedRenderingWhole) {
  EXPECT_EQ(compose_handover(full_conversation(), full_context(), false),
            fixture("handover_tagged.txt"));
}

TEST(ComposeHandover, MarkdownRenderingWhole) {
  EXPECT_EQ(compose_handover(full_conversation(), full_context(), true),
            fixture("handover_markdown.md"));
}

// With no turns, the summary is only "0 exchanges.", the conversation element is empty, and
// neither the selection note nor the pick-up line appears. The markdown shows two separators with
// nothing between them.
TEST(ComposeHandover, NoTurns) {
  HandoverContext c;
  c.source = "chatgpt";
  c.when = "today";
  std::string tagged = compose_handover({}, c, false);
  EXPECT_NE(tagged.find("\nWHERE IT GOT TO\n\n0 exchanges.\n\nWHAT YOU CAN DO WITH IT"),
            std::string::npos);
  EXPECT_NE(tagged.find("and chatgpt, today.\n\nThey were there"), std::string::npos);
  EXPECT_NE(tagged.find("</instructions>\n\n<conversation>\n</conversation>\n\n<instructions>\n"),
            std::string::npos);
  EXPECT_EQ(tagged.find("<selection>"), std::string::npos);
  EXPECT_EQ(tagged.find("Pick up from"), std::string::npos);
  std::string md = compose_handover({}, c, true);
  EXPECT_NE(md.find("stands.\n\n\n---\n\n\n---\n\n# Reminder\n\n"), std::string::npos);
  EXPECT_TRUE(md.ends_with("including whatever came before this.\n"));
}

// Each row checks both is_page_source and the three wording lines it drives. The matching is
// exact: "Claude-Code" and the empty source both count as pages.
TEST(ComposeHandover, PageOrFileWording) {
  struct Row {
    const char* source;
    bool page;
  };
  for (Row r : {Row{"claude-code", false}, Row{"cowork", false}, Row{"cursor", false},
                Row{"vscode", false}, Row{"windsurf", false}, Row{"codex", true},
                Row{"chatgpt", true}, Row{"Claude-Code", true}, Row{"", true}}) {
    SCOPED_TRACE(r.source);
    EXPECT_EQ(is_page_source(r.source), r.page);
    HandoverContext c;
    c.source = r.source;
    std::string text = compose_handover({person("hello there, fix it")}, c, true);
    EXPECT_EQ(text.find("It was read from the page rather than from a file") != std::string::npos,
              r.page);
    EXPECT_EQ(text.find("That is as much as was on the page.") != std::string::npos, r.page);
    EXPECT_EQ(text.find("A complete record of a conversation") != std::string::npos, !r.page);
  }
}

// The expectations match "claude" or "cowork" anywhere in the name and ignore case. "cursor" still
// counts as non-claude, although it is a file source above.
TEST(ComposeHandover, RenderingChoice) {
  for (const char* claude :
       {"claude-code", "Claude Desktop", "CLAUDE-WEB", "cowork", "my-Cowork-agent"})
    EXPECT_FALSE(is_non_claude_source(claude)) << claude;
  for (const char* other : {"codex", "chatgpt", "", "cursor", "gemini"})
    EXPECT_TRUE(is_non_claude_source(other)) << other;
}

// A whitespace-only resume point adds neither line. One equal to the last topic adds only the
// pick-up line. A new one is trimmed and added in both places. Three turns count as 2 exchanges,
// matching the two typed person turns.
TEST(ComposeHandover, ResumePoint) {
  HandoverContext c;
  c.source = "codex";
  c.when = "today";
  std::vector<HandoverTurn> turns = {person("Plan the migration"), assistant("ok"),
                                     person("Write the rollback")};

  c.resume_point = " \t\n";
  std::string blank = compose_handover(turns, c, true);
  EXPECT_EQ(blank.find("The last thing they asked was"), std::string::npos);
  EXPECT_EQ(blank.find("Pick up from"), std::string::npos);

  // Already the last topic: not repeated under WHERE IT GOT TO, still the pick-up point.
  c.resume_point = "Write the rollback";
  std::string known = compose_handover(turns, c, true);
  EXPECT_EQ(known.find("The last thing they asked was"), std::string::npos);
  EXPECT_TRUE(known.ends_with("\n\nPick up from: Write the rollback\n"));

  c.resume_point = "  Deploy it on Friday  ";
  std::string fresh = compose_handover(turns, c, true);
  EXPECT_NE(
      fresh.find(
          "2 exchanges.\n\nThe last thing they asked was: Deploy it on Friday\n\nWHAT YOU CAN DO"),
      std::string::npos);
  EXPECT_TRUE(fresh.ends_with("Pick up from: Deploy it on Friday\n"));

  // Only the first 60 characters have to match.
  std::string long_topic = std::string(60, 'q') + " and then more";
  c.resume_point = std::string(60, 'q') + " but something else after";
  std::string prefix = compose_handover({person(long_topic)}, c, true);
  EXPECT_EQ(prefix.find("The last thing they asked was"), std::string::npos);
}

// The tagged summary is escaped; comparing the prompt with the escaped text
// would repeat every last prompt holding "&", "<" or ">".
TEST(ComposeHandover, ResumePointWithMarkupCharactersIsNotRepeated) {
  HandoverContext c;
  c.source = "claude-code";
  c.resume_point = "Make a < b && b > c hold";
  std::string text = compose_handover({person("Make a < b && b > c hold")}, c, false);
  EXPECT_EQ(text.find("The last thing they asked was"), std::string::npos);
  EXPECT_NE(
      text.find("It began and stayed on: Make a &lt; b &amp;&amp; b &gt; c hold\n\n1 exchange."),
      std::string::npos);
  // The resume point itself goes in as it is.
  EXPECT_TRUE(
      text.ends_with("Pick up from: Make a < b && b > c hold\n</instructions>\n</handover>\n"));
}

// One topic is written as "began and stayed on", while several give the first and the last. "#
// pasted heading" and the reminder tag are not counted as typed, and a 300-character topic is cut
// to 200.
TEST(ComposeHandover, SummaryLines) {
  EXPECT_EQ(summary_lines({}), "0 exchanges.");
  EXPECT_EQ(summary_lines({person("  only one  "), assistant("reply")}),
            "It began and stayed on: only one\n\n1 exchange.");
  EXPECT_EQ(summary_lines(
                {person("first"), person("# pasted heading"), person("middle"), person("last")}),
            "It opened with: first\n\nBy the end they were on: last\n\n3 exchanges.");
  // A turn whose text was not typed by the person has no topic.
  EXPECT_EQ(summary_lines({person("<system-reminder>x</system-reminder>")}), "0 exchanges.");
  std::string topic = summary_lines({person(std::string(300, 'w'))});
  EXPECT_EQ(topic, "It began and stayed on: " + std::string(200, 'w') + "\n\n1 exchange.");
}

TEST(ComposeHandover, EscapingOnlyInTagged) {
  // Only "&", "<" and ">" are replaced; quotes stay as they are, and an existing entity is escaped
  // again.
  EXPECT_EQ(escape_tagged("a<b>&c \"q\" &amp;"), "a&lt;b&gt;&amp;c \"q\" &amp;amp;");
  std::vector<HandoverTurn> turns = {
      person("x < y & z > w"),
      HandoverTurn{{tool_run_block("a<b", "c&d"), tool_result_block("id<1>", "e>f", false)}, true},
  };
  HandoverContext c;
  c.source = "claude-code";
  c.project = "R&D <core>";
  std::string tagged = compose_handover(turns, c, false);
  EXPECT_NE(tagged.find("<said>x &lt; y &amp; z &gt; w</said>"), std::string::npos);
  EXPECT_NE(tagged.find(
                "<ran tool=\"a&lt;b\">c&amp;d</ran>\n<returned failed=\"false\">e&gt;f</returned>"),
            std::string::npos);
  // The project name appears unescaped in the tagged rendering.
  EXPECT_NE(tagged.find("working on R&D <core>."), std::string::npos);
  EXPECT_EQ(tagged.find("id<1>"), std::string::npos);  // the tool use id is never rendered
  // Markdown escapes nothing: the tool name and input go in backticks and the result goes in a
  // code fence.
  std::string md = compose_handover(turns, c, true);
  EXPECT_NE(md.find("## person\n\nx < y & z > w\n\n"), std::string::npos);
  EXPECT_NE(md.find("**Ran `a<b`:** `c&d`\n\n**Returned:**\n```\ne>f\n```\n\n"), std::string::npos);
}

// A stopped block adds the stopped clause, while reasoning and a tool run add the list clause and
// the private-reasoning warning; a plain turn adds neither. The empty "when" leaves ", ." in
// place, and the expectation pins it.
TEST(ComposeHandover, IncludesClause) {
  HandoverContext c;
  c.source = "claude-code";
  std::string one =
      compose_handover({HandoverTurn{{said_block("go"), stopped_block()}, true}}, c, true);
  EXPECT_NE(
      one.find(
          "claude-code, . It includes the points where the person stopped it mid-answer.\n\nThey"),
      std::string::npos)
      << one.substr(0, 400);
  std::string two = compose_handover({HandoverTurn{{reasoning_block("hm")}, true},
                                      HandoverTurn{{tool_run_block("Read", "f")}, true}},
                                     c, true);
  EXPECT_NE(two.find(" It includes: the assistant's private reasoning, which was never shown to "
                     "anyone; every tool "
                     "it ran and what came back, including the failures.\n"),
            std::string::npos);
  EXPECT_NE(two.find("Some of what follows is the assistant's private reasoning"),
            std::string::npos);
  std::string none = compose_handover({person("plain")}, c, true);
  EXPECT_EQ(none.find("It includes"), std::string::npos);
  EXPECT_EQ(none.find("Some of what follows"), std::string::npos);
}

TEST(ComposeHandover, TooLongNoteCountsGreetingsToo) {
  // Eleven turns in all: the "thanks" is left out as saying nothing, and three of the eight long
  // replies go for size, which is the 4 in the note and leaves the 7 turn elements counted below.
  std::vector<HandoverTurn> turns = {person("start")};
  turns.push_back(person("thanks"));
  for (int i = 0; i < 8; ++i)
    turns.push_back(assistant(std::string(100000, static_cast<char>('a' + i))));
  turns.push_back(person("end"));
  HandoverContext c;
  c.source = "claude-code";
  std::string tagged = compose_handover(turns, c, false);
  // 800,248 characters: three of the long replies must go to fit; the note counts the greeting with
  // them.
  EXPECT_NE(tagged.find("<selection>This conversation was too long to carry whole, so 4 turns of "
                        "its 11 turns are "
                        "not here. What is here is the conversation itself, word for word and in "
                        "order. Nothing has "
                        "been summarised or rewritten.</selection>\n<conversation>\n"),
            std::string::npos);
  EXPECT_EQ(count_of(tagged, "<turn from="), 7u);
  std::string md = compose_handover(turns, c, true);
  // In markdown the same note follows a separator and is set in italics.
  EXPECT_NE(md.find("\n---\n\n_This conversation was too long"), std::string::npos);
}

TEST(ComposeHandover, SaidNothingNotePlural) {
  HandoverContext c;
  c.source = "chatgpt";
  // Nothing goes for size here, so only the said-nothing note appears; "ok" and "thanks" are left
  // out, while "a" and "b" stay word for word.
  std::string md =
      compose_handover({person("a"), person("ok"), person("thanks"), person("b")}, c, true);
  EXPECT_NE(md.find("_2 turns that said nothing, meaning greetings and acknowledgements, were left "
                    "out. Everything "
                    "else is here, word for word and in the order it happened._\n\n## "
                    "person\n\na\n\n## person\n\nb"),
            std::string::npos);
  // Only a count of exactly 1 takes the singular.
  EXPECT_EQ(turn_count_text(1), "1 turn");
  EXPECT_EQ(turn_count_text(0), "0 turns");
}

TEST(ComposeHandover, RedactionNoteComesFirst) {
  HandoverContext c;
  c.source = "claude-code";
  std::string key = "ghp_" + std::string(36, 'Q');
  // Once in the conversation and once in the summary's topic.
  std::string tagged = compose_handover({person("the token is " + key)}, c, false);
  // The redaction note comes before the root handover element in the tagged rendering and before
  // the title in markdown.
  EXPECT_TRUE(tagged.starts_with(
      "<redactions>Vorn removed 2 github tokens from this handover. Ask for any credential "
      "you need rather than guessing it.</redactions>\n<handover>\n"));
  EXPECT_EQ(tagged.find(key), std::string::npos);
  std::string md = compose_handover({person("the token is " + key)}, c, true);
  EXPECT_TRUE(md.starts_with(
      "_Vorn removed 2 github tokens from this handover. Ask for any credential you need rather "
      "than guessing it._\n\n# Continue this conversation\n\n"));
}

// Each credential of the redaction table, said in a turn and so also quoted
// as the summary's topic, leaves neither rendering, and the tagged one keeps
// every element whole.
TEST(ComposeHandover, SecretsLeaveNeitherRendering) {
  HandoverContext c;
  c.source = "claude-code";
  c.when = "today";
  for (const SecretCase& sc : secret_cases()) {
    // Cases with an empty kind are skipped; only the rest are expected to be redacted.
    if (sc.kind.empty()) continue;
    SCOPED_TRACE(sc.what);
    std::vector<HandoverTurn> turns = {person(sc.text), assistant("noted"),
                                       person(sc.text + "\nagain")};
    std::string tagged = compose_handover(turns, c, false);
    EXPECT_EQ(tagged.find(sc.secret), std::string::npos);
    EXPECT_TRUE(tagged.starts_with("<redactions>"));
    // Equal counts of opening and closing tags show that redaction left the markup whole; "turn"
    // counts both "<turn" and "</turn".
    for (const char* element : {"handover>", "instructions>", "conversation>", "turn", "said>"})
      EXPECT_EQ(count_of(tagged, std::string("<") + element),
                count_of(tagged, std::string("</") + element))
          << element;
    EXPECT_EQ(count_of(tagged, "<turn from="), 3u);
    EXPECT_NE(tagged.find("\nWHAT YOU CAN DO WITH IT\n"), std::string::npos);
    EXPECT_TRUE(tagged.ends_with("They were there for all of it.\n</instructions>\n</handover>\n"));
    std::string md = compose_handover(turns, c, true);
    EXPECT_EQ(md.find(sc.secret), std::string::npos);
    // Two person headings for the two person turns; the assistant turn between them has a
    // different heading.
    EXPECT_EQ(count_of(md, "\n## person\n"), 2u);
    EXPECT_NE(md.find("\nWHAT YOU CAN DO WITH IT\n"), std::string::npos);
    EXPECT_TRUE(md.ends_with(
        "\n---\n\n# Reminder\n\nThat was the whole of it. Carry on from where it stops rather than "
        "summarising it back. They were there for all of it.\n"));
  }
}

TEST(ComposeHandover, BadInput) {
  HandoverContext c;
  c.source = "cursor";
  // Stray bytes never reach the output; whitespace-only and tool-only turns render as they are.
  std::vector<HandoverTurn> turns = {
      person("caf\xC3 ok \xFF"),
      person("   \n\t "),
      HandoverTurn{{tool_result_block("x", "", false)}, false},
      person("last"),
  };
  for (bool markdown : {true, false}) {
    std::string text = compose_handover(turns, c, markdown);
    EXPECT_TRUE(is_valid_utf8(text));
    // The cut two-byte sequence and the lone 0xFF byte each become U+FFFD.
    EXPECT_NE(text.find("caf\uFFFD ok \uFFFD"), std::string::npos);
  }
  // One turn larger than the budget is still carried: first and last stay.
  std::string huge(700000, 'h');
  std::string one = compose_handover({person(huge)}, c, true);
  // The only turn is both first and last, so it stays whole and no too-long note is written.
  EXPECT_NE(one.find(huge), std::string::npos);
  EXPECT_EQ(one.find("too long to carry"), std::string::npos);
}

}  // namespace
}  // namespace vorn
