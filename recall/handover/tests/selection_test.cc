/*
 * Tests the turn selection that decides which turns a handover carries: turn_size measures turns,
 * turn_scores and turn_order rank them, and select_turns uses these to drop turns until the kept
 * size fits the budget. A TurnSelection holds one keep flag per turn, plus separate counts of
 * turns left out for saying nothing and turns dropped for size. The tests pin which turns always
 * stay, that a tool run is dropped together with its result, how ties are broken, and the exact
 * score values.
 */
#include "recall/handover/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

HandoverTurn person(std::string text) { return HandoverTurn{{said_block(std::move(text))}, false}; }
HandoverTurn assistant(std::string text) {
  return HandoverTurn{{said_block(std::move(text))}, true};
}

// Sums turn_size over the kept turns. Tests call select_turns with SIZE_MAX to get the full kept
// size, then pass a budget just under it to force drops.
size_t total_kept(const std::vector<HandoverTurn>& turns, const TurnSelection& sel) {
  size_t total = 0;
  for (size_t i = 0; i < turns.size(); ++i)
    if (sel.keep[i]) total += turn_size(turns[i].blocks);
  return total;
}

TEST(SelectTurns, SaidNothingTest) {
  struct Row {
    std::string text;
    bool left_out;
  };
  // Each row sits in the middle, because the first and last turns always stay. Case, punctuation
  // and emoji do not stop a greeting from being left out, but any other word keeps the turn.
  std::vector<Row> rows = {
      {"thanks", true},
      {"okay", true},
      {"Thank you so much!", true},
      {"ok, makes sense. Please continue", true},
      {"THX 👍", true},
      {"Thanks – perfect.", true},
      {"so the", false},  // filler alone says nothing either way: it stays
      {"...!?", false},
      {"", false},
      {"hi there", false},  // "there" is in neither list
      {"thanks, now fix the tests", false},
      {"ok 2", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<HandoverTurn> turns = {person("start the work"), person(r.text), assistant("done")};
    TurnSelection sel = select_turns(turns, handover_budget_chars);
    EXPECT_EQ(sel.keep[1], !r.left_out);
    EXPECT_EQ(sel.said_nothing, r.left_out ? 1u : 0u);
    EXPECT_EQ(sel.dropped, 0u);
  }
}

TEST(SelectTurns, SaidNothingAppliesToEitherSpeakerButOnlyToPlainTurns) {
  std::vector<HandoverTurn> turns = {
      person("thanks"),  // first: always stays
      assistant("You're welcome!"),
      HandoverTurn{{said_block("thanks"), stopped_block()}, true},
      HandoverTurn{{reasoning_block("ok"), said_block("ok")}, true},
      HandoverTurn{{}, false},
      HandoverTurn{{said_block("thanks"), said_block("great")}, false},
      person("thanks"),  // last: always stays
  };
  TurnSelection sel = select_turns(turns, handover_budget_chars);
  // The assistant's "You're welcome!" and the two-said-block turn go. The turns with a stopped
  // block or a reasoning block, and the empty turn, stay.
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, true, true, true, false, true}));
  EXPECT_EQ(sel.said_nothing, 2u);
}

TEST(SelectTurns, LongGreetingStays) {
  std::string greeting;
  while (greeting.size() <= 120) greeting += "thanks ";
  TurnSelection sel =
      select_turns({person("a"), person(greeting), person("b")}, handover_budget_chars);
  EXPECT_TRUE(sel.keep[1]);
  // The blank before each said text counts: 119 characters plus one is 120, still tested.
  std::string at_limit = std::string(113, ' ') + "thanks";
  sel = select_turns({person("a"), person(at_limit), person("b")}, handover_budget_chars);
  EXPECT_FALSE(sel.keep[1]);
  sel = select_turns({person("a"), person(" " + at_limit), person("b")}, handover_budget_chars);
  EXPECT_TRUE(sel.keep[1]);
}

TEST(SelectTurns, SingleTurnAndNoTurns) {
  // A single turn is both first and last, so it stays even though it is a greeting and larger than
  // the budget of 10.
  TurnSelection one = select_turns({person("thanks")}, 10);
  EXPECT_EQ(one.keep, std::vector<bool>{true});
  EXPECT_EQ(one.said_nothing, 0u);
  TurnSelection none = select_turns({}, 10);
  EXPECT_TRUE(none.keep.empty());
  EXPECT_EQ(none.dropped, 0u);
}

TEST(SelectTurns, SizesCountCharactersPlusMarkup) {
  std::vector<HandoverBlock> blocks = {
      said_block("héllo"), reasoning_block("日本"), tool_run_block("Bash", "ls -l"),
      tool_result_block("toolu_0123456789", "ok", true), stopped_block()};
  // Characters are code points ("héllo" is 5, "日本" is 2). Said, reasoning and stopped blocks add
  // 24 each, a tool run adds its name plus its input plus 24, and a result adds its content plus
  // 32, with the tool use id not counted.
  EXPECT_EQ(turn_size(blocks), (5 + 24) + (2 + 24) + (4 + 5 + 24) + (2 + 32) + 24u);
  EXPECT_EQ(reasoning_chars(blocks), 2u);
}

TEST(SelectTurns, BudgetIsInclusive) {
  std::vector<HandoverTurn> turns = {person("first"), assistant(std::string(1000, 'x')),
                                     person("last")};
  size_t total = total_kept(turns, select_turns(turns, SIZE_MAX));
  // A budget equal to the total keeps everything, and one character less forces the long middle
  // reply out.
  TurnSelection at = select_turns(turns, total);
  EXPECT_EQ(at.dropped, 0u);
  TurnSelection under = select_turns(turns, total - 1);
  EXPECT_EQ(under.keep, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(under.dropped, 1u);
}

TEST(SelectTurns, DropsLeastTellingUntilItFits) {
  std::vector<HandoverTurn> turns = {person("start"), assistant(std::string(1000, 'a')),
                                     person("fix things"), assistant(std::string(500, 'b')),
                                     person("last one")};
  size_t total = total_kept(turns, select_turns(turns, SIZE_MAX));
  // The short turn scores lowest and goes first; it is not enough, so the
  // earlier of the long turns goes next.
  TurnSelection sel = select_turns(turns, total - 100);
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, false, true, true}));
  EXPECT_EQ(sel.dropped, 2u);
  EXPECT_LE(total_kept(turns, sel), total - 100);
}

TEST(SelectTurns, FirstAndLastStayEvenOverBudget) {
  std::vector<HandoverTurn> turns = {person(std::string(5000, 'a')), assistant("middle"),
                                     person(std::string(5000, 'b'))};
  // A budget of 100 is far below the two 5000-character ends, which stay anyway; only the middle
  // turn counts as dropped.
  TurnSelection sel = select_turns(turns, 100);
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(sel.dropped, 1u);
}

TEST(SelectTurns, ToolRunAndResultGoTogether) {
  std::vector<HandoverTurn> turns = {
      person("run the listing"),
      HandoverTurn{{tool_run_block("Bash", "ls")}, true},
      HandoverTurn{{tool_result_block("t1", "a.txt", false)}, false},
      assistant(std::string(3000, 'c')),
      person("thanks, now the next thing please"),
  };
  size_t total = total_kept(turns, select_turns(turns, SIZE_MAX));
  TurnSelection sel = select_turns(turns, total - 10);
  // The run at index 1 and its result at index 2 go together and count as two drops, which is
  // enough to fit without touching the long reply.
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, false, true, true}));
  EXPECT_EQ(sel.dropped, 2u);
}

TEST(SelectTurns, ToolPairTouchingTheLastTurnIsSkipped) {
  std::vector<HandoverTurn> turns = {
      person("go"),
      assistant(std::string(2000, 'c')),
      HandoverTurn{{tool_run_block("Bash", "make")}, true},
      HandoverTurn{{tool_result_block("t1", "built", false)}, false},
  };
  size_t total = total_kept(turns, select_turns(turns, SIZE_MAX));
  TurnSelection sel = select_turns(turns, total - 10);
  // The run (index 2) scores lowest, but its result is the last turn: the
  // pair stays and dropping moves on to the long reply.
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(sel.dropped, 1u);
}

TEST(SelectTurns, ToolPairWithAMemberAlreadyDroppedIsSkipped) {
  // Turn 2 answers the run of turn 1 and starts a run that turn 3 answers.
  std::vector<HandoverTurn> turns = {
      person("go"),
      HandoverTurn{{tool_run_block("Bash", "ls")}, true},
      HandoverTurn{{tool_result_block("t1", "a.txt", false), tool_run_block("Bash", "cat a.txt")},
                   true},
      HandoverTurn{{tool_result_block("t2", "hello", false)}, false},
      assistant(std::string(3000, 'c')),
      person("end of it"),
  };
  // Turn 1 ranks lowest, turn 3 comes before turn 2, and the long reply at index 4 ranks above the
  // last turn.
  ASSERT_EQ(turn_order(turn_scores(turns)), (std::vector<size_t>{0, 1, 3, 2, 5, 4}));
  size_t total = total_kept(turns, select_turns(turns, SIZE_MAX));
  // Turns 1 and 2 go together first; turn 3 then pairs with the dropped
  // turn 2, so it stays, and the long reply goes instead.
  TurnSelection sel = select_turns(turns, total - 200);
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, false, true, false, true}));
  EXPECT_EQ(sel.dropped, 3u);
}

TEST(SelectTurns, TooLongNoteCountsIncludeGreetingsSeparately) {
  std::vector<HandoverTurn> turns = {person("go"), person("thanks"),
                                     assistant(std::string(2000, 'z')),
                                     assistant(std::string(10, 'y')), person("end")};
  // The greeting counts only in said_nothing, and both assistant replies count in dropped.
  TurnSelection sel = select_turns(turns, 100);
  EXPECT_EQ(sel.said_nothing, 1u);
  EXPECT_EQ(sel.dropped, 2u);
  EXPECT_EQ(sel.keep, (std::vector<bool>{true, false, false, false, true}));
}

TEST(SelectTurns, SignalsRaiseAScore) {
  // Same size and neighbours; the failing tool result outranks the plain one.
  std::vector<HandoverTurn> turns = {
      person("start"),
      HandoverTurn{{tool_result_block("a", std::string(100, 'o'), true)}, false},
      HandoverTurn{{tool_result_block("b", std::string(100, 'o'), false)}, false},
      person("end"),
  };
  std::vector<double> scores = turn_scores(turns);
  EXPECT_GT(scores[1], scores[2]);
  // With only the size signal on, a later turn of equal size weighs more.
  std::vector<double> plain = turn_scores({person("aaaa"), person("bbbb"), person("cccc")});
  // The values fit a position weight that rises evenly from 0.55 for the first turn to 1.0 for the
  // last: 0.55 + 0.45 × 1/2 = 0.775.
  EXPECT_NEAR(plain[0], 0.55, 1e-12);
  EXPECT_NEAR(plain[1], 0.775, 1e-12);
  EXPECT_NEAR(plain[2], 1.0, 1e-12);
}

TEST(SelectTurns, ReasoningSignalIsRelativeToTheLargest) {
  std::vector<HandoverTurn> turns = {
      HandoverTurn{{reasoning_block(std::string(100, 'r'))}, true},
      HandoverTurn{{reasoning_block(std::string(100, 'r'))}, true},
  };
  std::vector<double> scores = turn_scores(turns);
  // Both signals at their maximum: (0.3 + 0.15) / 0.45 times the position weight.
  EXPECT_NEAR(scores[0], 0.55, 1e-12);
  EXPECT_NEAR(scores[1], 1.0, 1e-12);
}

TEST(SelectTurns, OrderBreaksTiesByIndex) {
  // Ascending by score, with equal scores in index order: 0.1 at index 4, then 0.2 at indexes 1
  // and 3, then 0.5 at indexes 0 and 2.
  EXPECT_EQ(turn_order({0.5, 0.2, 0.5, 0.2, 0.1}), (std::vector<size_t>{4, 1, 3, 0, 2}));
  // Empty turns score zero and go first, earlier before later.
  std::vector<HandoverTurn> turns = {person(std::string(50, 'a')), HandoverTurn{}, HandoverTurn{},
                                     person(std::string(50, 'b'))};
  std::vector<size_t> order = turn_order(turn_scores(turns));
  EXPECT_EQ(order[0], 1u);
  EXPECT_EQ(order[1], 2u);
}

TEST(SelectTurns, InstructionSignal) {
  // An "Always" sentence in said text counts as an instruction, but not inside a code fence or a
  // reasoning block.
  EXPECT_TRUE(states_instruction({said_block("Please look. Always use pnpm for installs.")}));
  EXPECT_FALSE(
      states_instruction({said_block("```\nalways use pnpm for installs\n```\nthat is all")}));
  EXPECT_FALSE(states_instruction({reasoning_block("Always use pnpm for installs.")}));
}

TEST(SelectTurns, InvalidUtf8CountsEachBadByte) {
  std::vector<HandoverBlock> blocks = {said_block("ok\xff\xfe")};
  // Each invalid byte counts as one character: "ok" plus two bad bytes is 4, plus the 24 for the
  // block.
  EXPECT_EQ(turn_size(blocks), 4u + 24u);
  TurnSelection sel =
      select_turns({person("a"), person("thanks\xff"), person("b")}, handover_budget_chars);
  EXPECT_FALSE(sel.keep[1]);  // a bad byte is not part of a word: "thanks" alone remains
}

}  // namespace
}  // namespace vorn
