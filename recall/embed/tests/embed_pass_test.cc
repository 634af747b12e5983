/*
 * Runs embed_pass against a real index database with the bag test model and checks what it leaves
 * behind. Each test stores conversations through put_session and put_messages, runs one or more
 * passes, then reads the vectors and vectored tables back with plain SQL. expected_window rebuilds
 * a window's exact bytes (CLS, ids, SEP, bag_vector, quantize), so vectors are compared byte for
 * byte rather than by similarity. fingerprint rebuilds the done mark the tests expect in vectored,
 * so a matching mark shows that a pass finished the conversation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "recall/embed/semantic.h"
#include "recall/embed/wordpiece.h"
#include "tests/models/test_models.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// One row of the vectors table: the turn's ordinal, the window within that turn, the turn's digest
// and the quantized vector bytes; the defaulted == lets whole row lists be compared before and
// after a pass.
struct Row {
  int64_t ord;
  int64_t win;
  int64_t digest;
  std::vector<int8_t> vec;
  bool operator==(const Row&) const = default;
};

// A sentence of its own for each number, long enough to be embedded.
std::string turn_text(int n) {
  // The number makes each turn's text, and so its digest and vector, differ from every other
  // turn's.
  return "turn number " + std::to_string(n) + " talks about parsing the config loader";
}

// Built on BagModelTest, which supplies the db_ connection and the bag_ model used below.
class EmbedPassTest : public BagModelTest {
 protected:
  // Writes through the fixture's own connection.
  void put(const std::string& id, const std::vector<std::string>& bodies, int64_t ended_at = 1) {
    put(*db_, id, bodies, ended_at);
  }
  // Static so that a Case lambda or a second connection can write a conversation too; a failing
  // ASSERT returns from this helper only, not from the calling test.
  static void put(Db& db, const std::string& id, const std::vector<std::string>& bodies,
                  int64_t ended_at = 1) {
    Session s{id, "codex", "t", "p", "/p", "", ended_at, static_cast<uint32_t>(bodies.size()), 1};
    ASSERT_TRUE(put_session(db, s));
    std::vector<Turn> turns;
    for (const std::string& b : bodies) turns.push_back({"You", b});
    ASSERT_TRUE(put_messages(db, id, turns, "fp"));
  }

  // Ordered by ord then win, so index 0 is the first window of the first turn that has any.
  std::vector<Row> rows(const std::string& id) {
    std::vector<Row> out;
    Stmt st = db_->prepare(
        "SELECT ord, win, digest, vec FROM vectors WHERE session_id = ?1 ORDER BY ord, win");
    st.bind(1, id);
    while (st.next()) {
      std::string_view b = st.blob_view(3);
      out.push_back(
          {st.int64(0), st.int64(1), st.int64(2), std::vector<int8_t>(b.begin(), b.end())});
    }
    return out;
  }

  // nullopt means no pass has marked this conversation done.
  std::optional<std::string> vectored(const std::string& id) {
    Stmt st = db_->prepare("SELECT fingerprint FROM vectored WHERE session_id = ?1");
    st.bind(1, id);
    if (!st.next()) return std::nullopt;
    return st.text(0);
  }

  // Message count and largest rowid joined by a colon, e.g. rowids 4, 5, 6 give "3:6"; r.back()
  // needs at least one message.
  std::string fingerprint(const std::string& id) {
    std::vector<int64_t> r = session_rowids(*db_, id);
    return std::to_string(r.size()) + ":" + std::to_string(r.back());
  }

  // What the bag model must give for one window of ids.
  static std::vector<int8_t> expected_window(std::span<const uint32_t> ids) {
    // A 3-id window becomes 5 ids once CLS and SEP are added, and only then is it pooled and
    // quantized.
    std::vector<uint32_t> framed = {WORDPIECE_CLS};
    framed.insert(framed.end(), ids.begin(), ids.end());
    framed.push_back(WORDPIECE_SEP);
    EmbeddingVector q = quantize_embedding(bag_vector(framed));
    return std::vector<int8_t>(q.begin(), q.end());
  }

  // A default EmbedPassOptions leaves the pass without a test clock or slice size.
  EmbedPassStats pass(EmbedPassOptions o = {}) { return embed_pass(*db_, *bag_, o); }

};

// Three short turns give one window each, so the windows count equals the turns count.
TEST_F(EmbedPassTest, FillsVectorsThenHasNothingLeftToDo) {
  put("a", {turn_text(0), turn_text(1)}, 10);
  put("b", {turn_text(2)}, 20);
  EmbedPassStats first = pass();
  EXPECT_EQ(first.sessions, 2u);
  EXPECT_EQ(first.turns, 3u);
  EXPECT_EQ(first.windows, 3u);
  EXPECT_FALSE(first.cut_short);

  std::vector<Row> a = rows("a");
  ASSERT_EQ(a.size(), 2u);
  for (int ord = 0; ord < 2; ord++) {
    EXPECT_EQ(a[ord].ord, ord);
    EXPECT_EQ(a[ord].win, 0);
    EXPECT_EQ(a[ord].digest, static_cast<int64_t>(turn_digest(turn_text(ord))));
    EXPECT_EQ(a[ord].vec, expected_window(wordpiece_encode(turn_text(ord))));
  }
  EXPECT_EQ(vectored("a"), fingerprint("a"));
  EXPECT_EQ(vectored("b"), fingerprint("b"));

  // Everything is marked done, so a second pass finds no session, turn or window to handle.
  EmbedPassStats second = pass();
  EXPECT_EQ(second.sessions, 0u);
  EXPECT_EQ(second.turns, 0u);
  EXPECT_EQ(second.windows, 0u);
}

TEST_F(EmbedPassTest, OnlyTheChangedTurnIsRewritten) {
  put("old", {turn_text(9)});
  put("s", {turn_text(0), turn_text(1), turn_text(2)});
  pass();
  // Mark the stored rows of the unchanged turns: a rewrite would replace them.
  std::string marker(EMBED_DIMS, '\x05');
  // ord != 1 leaves turn 1 alone, since that is the one about to change.
  Stmt mark = db_->prepare("UPDATE vectors SET vec = ?1 WHERE session_id = 's' AND ord != 1");
  mark.bind_blob(1, marker.data(), marker.size());
  ASSERT_TRUE(mark.run());

  // "s" is the newest conversation in the table; rewriting it must still be seen.
  put("s", {turn_text(0), turn_text(7), turn_text(2)});
  EmbedPassStats st = pass();
  // Turns 0 and 2 keep their digests, so only turn 1 is embedded again, and their marked bytes
  // survive.
  EXPECT_EQ(st.turns, 1u);
  EXPECT_EQ(st.sessions, 1u);
  std::vector<Row> r = rows("s");
  ASSERT_EQ(r.size(), 3u);
  std::vector<int8_t> marked(EMBED_DIMS, 5);
  EXPECT_EQ(r[0].vec, marked);
  EXPECT_EQ(r[2].vec, marked);
  EXPECT_EQ(r[1].vec, expected_window(wordpiece_encode(turn_text(7))));
  EXPECT_EQ(r[1].digest, static_cast<int64_t>(turn_digest(turn_text(7))));
  EXPECT_EQ(vectored("s"), fingerprint("s"));
}

// The done mark changes with any change of the conversation's rows, whoever
// makes it, so the new text gets its vectors though the row count and the
// largest rowid came out as they were.
TEST_F(EmbedPassTest, RowsChangedUnderTheSameRowidsAreEmbeddedAgain) {
  struct Case {
    const char* name;
    std::function<void(Db&)> change;
  };
  std::vector<Case> cases = {
      {"cut to nothing and filled again with as many turns",
       [](Db& db) {
         // The session's messages are deleted and two new turns are stored under the same id.
         ASSERT_TRUE(db.exec("DELETE FROM messages WHERE session_id = 's'"));
         put(db, "s", {turn_text(5), turn_text(6)});
       }},
      {"a row rewritten in place by another program",
       [](Db&) {
         // A second connection to the same index file, so the change is made outside db_.
         std::optional<Db> other =
             Db::open(*index_path(), SQLITE_OPEN_READWRITE, 1000);
         ASSERT_TRUE(other);
         Stmt st = other->prepare(
             "UPDATE messages SET body = ?1 WHERE rowid = "
             "(SELECT max(rowid) FROM messages WHERE session_id = 's')");
         st.bind(1, turn_text(6));
         ASSERT_TRUE(st.run());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from empty tables, so the first case's rows and mark cannot carry over.
    ASSERT_TRUE(db_->exec("DELETE FROM messages; DELETE FROM turn_spans; DELETE FROM vectors; "
                          "DELETE FROM vectored"));
    put("s", {turn_text(0), turn_text(1)});
    ASSERT_EQ(pass().sessions, 1u);
    std::vector<int64_t> before = session_rowids(*db_, "s");
    c.change(*db_);
    // This guards the premise: if the rowids moved, the case would no longer test a change hidden
    // behind an unchanged count and rowid.
    ASSERT_EQ(session_rowids(*db_, "s"), before);
    EmbedPassStats again = pass();
    EXPECT_EQ(again.sessions, 1u);
    std::vector<Row> r = rows("s");
    ASSERT_EQ(r.size(), 2u);
    // In both cases turn 1 now holds turn_text(6), so its row must be that text's vector.
    EXPECT_EQ(r[1].vec, expected_window(wordpiece_encode(turn_text(6))));
    // After the re-embedding the mark is current again, so a third pass has nothing to do.
    EXPECT_EQ(pass().sessions, 0u);
  }
}

// turn_digest ignores how words are spaced, so the reflowed text keeps its digest and no turn is
// embedded again, yet the session counts once because its mark is renewed.
TEST_F(EmbedPassTest, WhiteSpaceOnlyChangeKeepsTheVectors) {
  put("s", {"keep these words exactly as they are"});
  pass();
  std::vector<Row> before = rows("s");
  put("s", {"  keep these\n\nwords exactly   as they are\t"});
  EmbedPassStats st = pass();
  EXPECT_EQ(st.turns, 0u);
  EXPECT_EQ(st.sessions, 1u);
  EXPECT_EQ(rows("s"), before);
  EXPECT_EQ(vectored("s"), fingerprint("s"));
}

// Only ords 1 and 5 get rows: 23 characters is too short even when it takes more bytes, and the
// reminder turn, the recall-preamble turn and the all-invisible turn get none.
TEST_F(EmbedPassTest, TurnsThatGetNoVector) {
  const std::string t23 = "abcdefghij klmnopqrs tu";  // 23 characters
  const std::string t24 = t23 + "v";
  const std::string accented23 =
      "\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9\u00e9 "
      "abcdefghijk";      // 23 characters, more bytes
  std::string invisible;  // 30 characters that tokenize to nothing
  // U+200B takes 3 bytes in UTF-8, so substr(0, 23 * 3) is exactly 23 of these characters.
  for (int i = 0; i < 30; i++) invisible += "\u200B";
  put("s", {t23, t24, accented23, "ok <system-reminder> " + turn_text(1),
            "Vorn recalled this from the person's own past conversations with assistants: x",
            invisible.substr(0, 23 * 3) + "x", invisible});
  EmbedPassStats st = pass();
  std::vector<Row> r = rows("s");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].ord, 1);  // 24 characters
  EXPECT_EQ(r[1].ord, 5);  // 24 characters; only the "x" is left to embed
  EXPECT_EQ(st.turns, 2u);
  EXPECT_EQ(vectored("s"), fingerprint("s"));
}

// With 126 ids per window, the ids run past two windows; window 0 takes ids 0 to 125, window 1
// takes 126 to 251, and the rest get no row.
TEST_F(EmbedPassTest, LongTurnGetsTwoWindowsAndNothingPast252Ids) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "w" + std::to_string(i) + " ";
  std::vector<uint32_t> ids = wordpiece_encode(text);
  ASSERT_GT(ids.size(), 2 * EMBED_WINDOW_TOKENS);
  put("s", {text});
  EmbedPassStats st = pass();
  EXPECT_EQ(st.turns, 1u);
  EXPECT_EQ(st.windows, 2u);
  std::vector<Row> r = rows("s");
  ASSERT_EQ(r.size(), 2u);
  std::span<const uint32_t> all(ids);
  EXPECT_EQ(r[0].win, 0);
  EXPECT_EQ(r[0].vec, expected_window(all.subspan(0, 126)));
  EXPECT_EQ(r[1].win, 1);
  EXPECT_EQ(r[1].vec, expected_window(all.subspan(126, 126)));
  // Both windows come from one turn, so they carry the same digest.
  EXPECT_EQ(r[0].digest, r[1].digest);
}

// Turns 0 to 2 are unchanged, so nothing is embedded, but the rows for ords 3 and 4 are deleted.
TEST_F(EmbedPassTest, ShrunkConversationLosesTheRowsOfVanishedTurns) {
  put("s", {turn_text(0), turn_text(1), turn_text(2), turn_text(3), turn_text(4)});
  pass();
  ASSERT_EQ(rows("s").size(), 5u);
  put("s", {turn_text(0), turn_text(1), turn_text(2)});
  EmbedPassStats st = pass();
  EXPECT_EQ(st.turns, 0u);
  std::vector<Row> r = rows("s");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.back().ord, 2);
}

// The new text leaves no words to embed, yet the earlier vector row stays.
TEST_F(EmbedPassTest, ConversationWithoutTurnsKeepsItsRows) {
  put("s", {turn_text(0)});
  pass();
  put("s", {"   "});
  pass();
  EXPECT_EQ(rows("s").size(), 1u);
}

// A clock that moves one second each time the pass looks at it.
std::function<int64_t()> ticking_clock() {
  // The counter sits in a shared_ptr so every copy of the returned std::function moves the same
  // clock; the first call gives 1000.
  auto now = std::make_shared<int64_t>(0);
  return [now] { return (*now += 1000); };
}

// "newer" has the larger ended_at (2 against 1), so it is embedded first.
TEST_F(EmbedPassTest, BudgetCutsThePassAndTheNextOneGoesOn) {
  std::vector<std::string> many;
  for (int i = 0; i < 10; i++) many.push_back(turn_text(i));
  put("older", {turn_text(50)}, 1);
  put("newer", many, 2);
  EmbedPassOptions o;
  o.clock = ticking_clock();
  // Started at 1 s; the checks before turns 0..3 see 1..4 s elapsed, the one
  // before turn 4 sees 5 whole seconds and stops.
  EmbedPassStats st = pass(o);
  EXPECT_TRUE(st.cut_short);
  EXPECT_EQ(st.turns, 4u);
  // "newer" is only part done, so no session is counted and it gets no mark.
  EXPECT_EQ(st.sessions, 0u);
  EXPECT_EQ(rows("newer").size(), 4u);  // committed although cut short
  EXPECT_EQ(vectored("newer"), std::nullopt);
  EXPECT_TRUE(rows("older").empty());  // newest conversation first

  EmbedPassStats rest = pass();
  EXPECT_FALSE(rest.cut_short);
  // The 6 turns left of "newer" plus the one turn of "older" make 7.
  EXPECT_EQ(rest.turns, 7u);  // the 6 left of "newer" and "older"
  EXPECT_EQ(rest.sessions, 2u);
  EXPECT_EQ(rows("newer").size(), 10u);
}

TEST_F(EmbedPassTest, ConversationRewrittenWhileEmbeddingIsDoneAgainNextPass) {
  put("s", {turn_text(0), turn_text(1), turn_text(2), turn_text(3)});
  std::optional<Db> other = open_index();
  ASSERT_TRUE(other);
  // Another program rewrites the conversation while the pass is embedding
  // turn 2: it must get the write lock at once, since the pass holds none
  // while it runs the model.
  int calls = 0;
  EmbedPassOptions o;
  // One turn per slice, so the clock is read between each turn.
  o.slice_turns = 1;
  o.clock = [&] {
    // On the fourth read the conversation is rewritten through the other connection, which has to
    // take the write lock.
    if (++calls == 4) put(*other, "s", {turn_text(0), turn_text(8), turn_text(9)});
    // Always 0, so the time budget never ends the pass.
    return int64_t{0};
  };
  EmbedPassStats first = pass(o);
  EXPECT_EQ(first.sessions, 0u);
  // The rewrite during the pass keeps it from marking "s" done with stale vectors.
  EXPECT_EQ(vectored("s"), std::nullopt);

  EmbedPassStats second = pass();
  EXPECT_EQ(second.sessions, 1u);
  std::vector<Row> r = rows("s");
  // Three rows now, one for each turn of the rewritten text.
  ASSERT_EQ(r.size(), 3u);
  int texts[] = {0, 8, 9};
  for (int ord = 0; ord < 3; ord++)
    EXPECT_EQ(r[ord].vec, expected_window(wordpiece_encode(turn_text(texts[ord])))) << ord;
  EXPECT_EQ(vectored("s"), fingerprint("s"));
}

TEST_F(EmbedPassTest, BusyIndexEndsThePassWithoutWaitingForever) {
  put("s", {turn_text(0)});
  std::optional<Db> other = open_index_at(*index_path());
  ASSERT_TRUE(other);
  // Another writer holds the lock for the whole pass; a short busy timeout
  // keeps the test quick.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  // Limits how long the pass's own connection waits on the lock to 50 ms.
  sqlite3_busy_timeout(db_->get(), 50);
  // With the lock held elsewhere, the pass ends with nothing written instead of blocking.
  EmbedPassStats st = pass();
  EXPECT_EQ(st.sessions, 0u);
  EXPECT_EQ(st.windows, 0u);
  ASSERT_TRUE(other->exec("COMMIT"));
  // Once the lock is released, the next pass completes the conversation.
  EXPECT_EQ(pass().sessions, 1u);
}

TEST_F(EmbedPassTest, ModelThatGivesNothingLeavesTurnsWithoutVectors) {
  // This model's output has the wrong width, so embed_ids gives nullopt for every window.
  EmbeddingModelPtr wrong = load_model_from(test_model("wrong_width.onnx"));
  ASSERT_NE(wrong, nullptr);
  put("s", {turn_text(0), turn_text(1)});
  EmbedPassStats st = embed_pass(*db_, *wrong);
  EXPECT_EQ(st.windows, 0u);
  // No window is stored, yet the conversation is still counted as done.
  EXPECT_EQ(st.sessions, 1u);
  EXPECT_TRUE(rows("s").empty());
}

TEST_F(EmbedPassTest, IndexWithoutTurnSpansGivesTheSameResult) {
  put("a", {turn_text(0), turn_text(1)}, 5);
  put("b", {turn_text(2)}, 6);
  // The pass now reads turns without the turn_spans table.
  db_->has_turn_spans = false;
  EmbedPassStats st = pass();
  EXPECT_EQ(st.sessions, 2u);
  EXPECT_EQ(st.turns, 3u);
  EXPECT_EQ(vectored("a"), fingerprint("a"));
  EXPECT_EQ(pass().sessions, 0u);
  db_->has_turn_spans = true;
  // Switching turn_spans back on finds the same mark, so both ways of reading turns give an equal
  // fingerprint.
  EXPECT_EQ(pass().sessions, 0u);
}

}  // namespace
}  // namespace vorn
