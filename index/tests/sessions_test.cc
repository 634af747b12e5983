#include "index/capture_merge.h"
#include "index/fingerprints.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "index/turns_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "index/bulk_writing.h"
#include "index/index_db.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  int64_t scalar(const char* sql) {
    Stmt st = db_->prepare(sql);
    return st.next() ? st.int64(0) : -1;
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

TEST_F(SessionsTest, PutSessionOverwrites) {
  Session s{"id1", "codex", "first", "proj", "/p", "main", 10, 2, 1};
  ASSERT_TRUE(put_session(*db_, s));
  s.title = "second";
  ASSERT_TRUE(put_session(*db_, s));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 1);
  Stmt st = db_->prepare("SELECT title, indexed_at FROM sessions");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "second");
  EXPECT_GT(st.int64(1), 0);
}

// The pass's row writer sets only the time of a row that holds the same
// values, and writes every other row whole, whichever field differs.
TEST_F(SessionsTest, RowWriterRewritesEveryChangedField) {
  const Session base{"id1", "codex", "title", "proj", "/p", "main", 10, 2, 1};
  struct Case {
    const char* what;
    void (*change)(Session&);
  };
  const Case cases[] = {
      {"nothing", [](Session&) {}},
      {"source", [](Session& s) { s.source = "claude-code"; }},
      {"title", [](Session& s) { s.title = "Title"; }},
      {"project", [](Session& s) { s.project = "other"; }},
      {"project_path", [](Session& s) { s.project_path = "/q"; }},
      {"branch", [](Session& s) { s.branch = ""; }},
      {"ended_at", [](Session& s) { s.ended_at = 11; }},
      {"turns", [](Session& s) { s.turns = 3; }},
      {"active_minutes", [](Session& s) { s.active_minutes = 0; }},
  };
  auto row = [&] {
    Stmt st = db_->prepare(
        "SELECT source || '|' || title || '|' || project || '|' || project_path || '|' || "
        "branch || '|' || ended_at || '|' || turns || '|' || active_minutes, indexed_at "
        "FROM sessions WHERE session_id = 'id1'");
    return st.next() ? std::make_pair(st.text(0), st.int64(1))
                     : std::make_pair(std::string(), int64_t{0});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionRowWriter writer(*db_);
    ASSERT_TRUE(writer.put_session(base));
    ASSERT_TRUE(db_->exec("UPDATE sessions SET indexed_at = 1"));
    Session s = base;
    c.change(s);
    ASSERT_TRUE(writer.put_session(s));
    auto [written, written_at] = row();
    EXPECT_EQ(written, s.source + "|" + s.title + "|" + s.project + "|" + s.project_path + "|" +
                           s.branch + "|" + std::to_string(s.ended_at) + "|" +
                           std::to_string(s.turns) + "|" + std::to_string(s.active_minutes));
    EXPECT_GT(written_at, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 1);
  }
}

TEST_F(SessionsTest, BlankTurnsAreSkippedButFingerprintKept) {
  ASSERT_TRUE(put_messages(*db_, "s", {{"You", "   "}, {"Assistant", "\u3000\n"}, {"You", "hi"}}, "fp1"));
  EXPECT_EQ(session_messages(*db_, "s"), (std::vector<Turn>{{"You", "hi"}}));
  EXPECT_TRUE(is_seen(*db_, "s", "fp1"));
  EXPECT_FALSE(is_seen(*db_, "s", "fp2"));
  ASSERT_TRUE(put_messages(*db_, "s", {{"You", "  "}}, "fp3"));
  EXPECT_TRUE(session_messages(*db_, "s").empty());
  EXPECT_TRUE(is_seen(*db_, "s", "fp3"));
}

TEST_F(SessionsTest, SeenIsExact) {
  std::string fp = transcript_fingerprint("abc", 1700, 4);
  EXPECT_EQ(fp, "abc:1700:4");
  ASSERT_TRUE(mark_seen(*db_, "abc", fp));
  EXPECT_TRUE(is_seen(*db_, "abc", fp));
  EXPECT_FALSE(is_seen(*db_, "abc", transcript_fingerprint("abc", 1700, 5)));
  EXPECT_EQ(live_fingerprint(12), "live:12");
  EXPECT_EQ(screen_fingerprint(7), "screen:7");
}

// An export conversation's fingerprint changes with anything that would be
// stored differently: the title, a role, a turn's text, where one turn ends
// and the next begins.
TEST(ExportFingerprint, CoversTheTitleAndEveryTurn) {
  std::vector<Turn> turns = {{"You", "plan the trip"}, {"Assistant", "Day one: Lisbon"}};
  std::string fp = export_fingerprint(5, "Trip", turns);
  EXPECT_TRUE(fp.starts_with("export:5:2:")) << fp;
  EXPECT_EQ(fp.size(), std::string("export:5:2:").size() + 16);
  EXPECT_EQ(export_fingerprint(5, "Trip", turns), fp);
  std::vector<std::string> others = {
      export_fingerprint(6, "Trip", turns),
      export_fingerprint(5, "Trip to Lisbon", turns),
      export_fingerprint(5, "Trip", {{"You", "plan the trip"}, {"Assistant", "Day one: Porto"}}),
      export_fingerprint(5, "Trip", {{"You", "plan the trip"}, {"You", "Day one: Lisbon"}}),
      export_fingerprint(5, "Trip", {{"You", "plan the tripDay one: Lisbon"}, {"Assistant", ""}}),
      export_fingerprint(5, "Trip", {{"You", "plan the trip"}}),
  };
  for (const std::string& other : others) EXPECT_NE(other, fp);
}

TEST_F(SessionsTest, RewritesKeepOtherConversationsAndOrder) {
  for (int round = 0; round < 3; round++) {
    for (const char* id : {"a", "b", "c"}) {
      std::vector<Turn> turns;
      for (int i = 0; i <= round; i++) turns.push_back({"You", std::string(id) + std::to_string(i)});
      ASSERT_TRUE(put_messages(*db_, id, turns, "fp"));
    }
  }
  for (const char* id : {"a", "b", "c"}) {
    std::vector<int64_t> rowids = session_rowids(*db_, id);
    ASSERT_EQ(rowids.size(), 3u);
    EXPECT_LT(rowids[0], rowids[2]);
    std::vector<Turn> turns = session_messages(*db_, id);
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0].body, std::string(id) + "0");
    EXPECT_EQ(turns[2].body, std::string(id) + "2");
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 9);
}

// Rows changed behind the spans' back (another program, a manual clean-up)
// must still read and rewrite correctly.
TEST_F(SessionsTest, ForeignEditsFallBackToFullReads) {
  ASSERT_TRUE(put_messages(*db_, "a", {{"You", "one"}, {"Assistant", "two"}, {"You", "three"}}, "f"));
  ASSERT_TRUE(put_messages(*db_, "b", {{"You", "other"}}, "f"));
  ASSERT_TRUE(db_->exec("DELETE FROM messages WHERE body = 'two'"));
  ASSERT_TRUE(db_->exec("INSERT INTO messages VALUES ('a', 'You', 'four')"));
  EXPECT_EQ(session_messages(*db_, "a"),
            (std::vector<Turn>{{"You", "one"}, {"You", "three"}, {"You", "four"}}));
  std::optional<std::vector<TurnText>> texts = session_turn_texts(*db_, "a");
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 3u);
  EXPECT_EQ(texts->back().body, "four");
  ASSERT_TRUE(put_messages(*db_, "a", {{"You", "fresh"}}, "g"));
  EXPECT_EQ(session_messages(*db_, "a"), (std::vector<Turn>{{"You", "fresh"}}));
  EXPECT_EQ(session_rowids(*db_, "a").size(), 1u);
  EXPECT_EQ(session_messages(*db_, "b"), (std::vector<Turn>{{"You", "other"}}));
  // A conversation written by another program has no span at all.
  ASSERT_TRUE(put_session(*db_, Session{"c", "codex", "", "", "", "", 0, 1, 0}));
  ASSERT_TRUE(db_->exec("INSERT INTO messages VALUES ('c', 'You', 'theirs')"));
  // Until its fingerprint is recorded, the row's count alone is not trusted.
  EXPECT_TRUE(session_messages(*db_, "c").empty());
  ASSERT_TRUE(mark_seen(*db_, "c", "c:0:1"));
  EXPECT_EQ(session_messages(*db_, "c"), (std::vector<Turn>{{"You", "theirs"}}));
  EXPECT_EQ(session_rowids(*db_, "c").size(), 1u);
}

// Within a transaction a conversation's rows are found where its span says
// once, and taken again while the file is as it was: an edit since, by this
// connection or by another, is seen as before.
TEST_F(SessionsTest, ForeignEditsAreSeenAfterTheSpanWasCheckedOnce) {
  auto two_turns_then_edit = [&](Db& editor) {
    ASSERT_TRUE(
        put_messages(*db_, "a", {{"You", "one"}, {"Assistant", "two"}, {"You", "three"}}, "f"));
    ASSERT_TRUE(put_messages(*db_, "b", {{"You", "other"}}, "f"));
    ASSERT_TRUE(db_->exec("BEGIN"));
    ASSERT_EQ(session_turn(*db_, "a", 1), (Turn{"Assistant", "two"}));
    ASSERT_TRUE(session_turns_stamp(*db_, "a"));
    if (&editor == &*db_) {
      ASSERT_TRUE(editor.exec("DELETE FROM messages WHERE body = 'two'"));
    } else {
      ASSERT_TRUE(db_->exec("COMMIT"));
      ASSERT_TRUE(editor.exec("DELETE FROM messages WHERE body = 'two'"));
      ASSERT_TRUE(db_->exec("BEGIN"));
    }
    EXPECT_EQ(session_turn(*db_, "a", 1), (Turn{"You", "three"}));
    EXPECT_FALSE(session_turns_stamp(*db_, "a"));
    EXPECT_EQ(session_turn(*db_, "b", 0), (Turn{"You", "other"}));
    ASSERT_TRUE(db_->exec("COMMIT"));
  };
  two_turns_then_edit(*db_);
  std::optional<Db> other = open_index();
  ASSERT_TRUE(other);
  ASSERT_TRUE(put_messages(*db_, "a", {{"You", "fresh"}}, "g"));
  two_turns_then_edit(*other);
  // Another connection's edit while a read is under way is not part of the
  // state that read sees, before the count or after.
  ASSERT_TRUE(
      put_messages(*db_, "a", {{"You", "one"}, {"Assistant", "two"}, {"You", "three"}}, "h"));
  {
    ReadTxn txn(*db_);
    ASSERT_EQ(session_turn(*db_, "a", 1), (Turn{"Assistant", "two"}));
    ASSERT_TRUE(other->exec("DELETE FROM messages WHERE body = 'two'"));
    EXPECT_EQ(session_turn(*db_, "a", 1), (Turn{"Assistant", "two"}));
    EXPECT_TRUE(session_turns_stamp(*db_, "a"));
  }
  EXPECT_EQ(session_turn(*db_, "a", 1), (Turn{"You", "three"}));
}

TEST_F(SessionsTest, LastTurnWithRole) {
  ASSERT_TRUE(put_messages(
      *db_, "a", {{"You", "q1"}, {"Assistant", "a1"}, {"Assistant", "a2"}, {"You", "q2"}}, "f"));
  ASSERT_TRUE(put_messages(*db_, "b", {{"Assistant", "other"}}, "f"));
  EXPECT_EQ(last_turn_with_role(*db_, "a", "Assistant"), "a2");
  EXPECT_EQ(last_turn_with_role(*db_, "a", "You"), "q2");
  EXPECT_EQ(last_turn_with_role(*db_, "a", "Exchange"), std::nullopt);
  EXPECT_EQ(last_turn_with_role(*db_, "missing", "You"), std::nullopt);
  // Rows changed behind the span's back send the read to the full scan.
  ASSERT_TRUE(db_->exec("DELETE FROM messages WHERE body = 'a1'"));
  ASSERT_TRUE(db_->exec("INSERT INTO messages VALUES ('a', 'Assistant', 'a3')"));
  EXPECT_EQ(last_turn_with_role(*db_, "a", "Assistant"), "a3");
  ASSERT_TRUE(put_session(*db_, Session{"c", "codex", "", "", "", "", 0, 1, 0}));
  ASSERT_TRUE(db_->exec("INSERT INTO messages VALUES ('c', 'Assistant', 'theirs')"));
  ASSERT_TRUE(mark_seen(*db_, "c", "c:0:1"));  // as any writer of turns does
  EXPECT_EQ(last_turn_with_role(*db_, "c", "Assistant"), "theirs");
}

// The embedding pass notices a rewrite by the conversation's row count and
// largest rowid; the newest conversation must not get its own rowids back.
TEST_F(SessionsTest, RewritingTheNewestConversationMovesItsLargestRowid) {
  ASSERT_TRUE(put_messages(*db_, "old", {{"You", "x"}}, "f"));
  ASSERT_TRUE(put_messages(*db_, "s", {{"You", "one"}, {"You", "two"}}, "f"));
  std::vector<int64_t> before = session_rowids(*db_, "s");
  ASSERT_TRUE(put_messages(*db_, "s", {{"You", "one"}, {"You", "2"}}, "g"));
  std::vector<int64_t> after = session_rowids(*db_, "s");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_GT(after.front(), before.back());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 3);

  std::optional<std::vector<TurnText>> texts = session_turn_texts(*db_, "s");
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 2u);
  EXPECT_EQ((*texts)[0].rowid, after[0]);
  EXPECT_EQ((*texts)[1].rowid, after[1]);
  EXPECT_EQ((*texts)[1].body, "2");
  std::optional<std::vector<TurnText>> none = session_turn_texts(*db_, "none");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A conversation stored for the first time after its row: its turns and span
// are written as by put_messages, and later rewrites replace them.
TEST_F(SessionsTest, FirstMessagesOfANewConversation) {
  ASSERT_TRUE(put_messages(*db_, "other", {{"You", "stays"}}, "f"));
  ASSERT_TRUE(put_session(*db_, Session{"new", "codex", "", "", "", "", 5, 2, 0}));
  ASSERT_TRUE(put_first_messages(*db_, "new", {{"You", "q"}, {"Assistant", "a"}}, "n1"));
  EXPECT_EQ(session_messages(*db_, "new"), (std::vector<Turn>{{"You", "q"}, {"Assistant", "a"}}));
  EXPECT_TRUE(is_seen(*db_, "new", "n1"));
  ASSERT_TRUE(put_messages(*db_, "new", {{"You", "q2"}}, "n2"));
  EXPECT_EQ(session_messages(*db_, "new"), (std::vector<Turn>{{"You", "q2"}}));
  EXPECT_EQ(session_messages(*db_, "other"), (std::vector<Turn>{{"You", "stays"}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 2);
}

// A conversation that grew gets only its new turns: the earlier ones keep
// their rows and rowids, nothing is counted as taken away, and every reader
// finds the turns in order although other conversations' turns now lie
// between them. Anything else (an earlier turn changed, fewer turns) is a
// rewrite, counted as one.
TEST_F(SessionsTest, AConversationThatGrowsKeepsItsEarlierTurns) {
  auto removals = [&] { return scalar("SELECT removals FROM index_generation"); };
  auto runs = [&] { return scalar("SELECT COUNT(*) FROM turn_runs WHERE session_id = 'g'"); };
  std::vector<Turn> turns = {{"You", "one"}, {"Assistant", "two"}};
  ASSERT_TRUE(put_messages(*db_, "g", turns, "f1"));
  std::vector<int64_t> first = session_rowids(*db_, "g");
  struct Step {
    const char* what;
    std::vector<Turn> add;  // turns added at the end (appends)
    bool others_between;    // another conversation written before it
    int64_t runs;           // turn_runs rows afterwards
  };
  const Step steps[] = {
      {"right after its own turns", {{"You", "three"}}, false, 0},
      {"after another conversation", {{"Assistant", "four"}, {"You", "  "}, {"You", "five"}}, true, 2},
      {"again after another", {{"You", "six"}}, true, 3},
      {"right after its last run", {{"Assistant", "seven"}}, false, 3},
      {"nothing new", {}, true, 3},
  };
  int other = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.others_between) {
      ASSERT_TRUE(put_messages(*db_, "o" + std::to_string(other++), {{"You", "between"}}, "f"));
    }
    for (const Turn& t : step.add) turns.push_back(t);
    ASSERT_TRUE(put_messages(*db_, "g", turns, "f"));
    std::vector<Turn> kept;
    for (const Turn& t : turns)
      if (t.body != "  ") kept.push_back(t);
    EXPECT_EQ(session_messages(*db_, "g"), kept);
    std::vector<int64_t> rowids = session_rowids(*db_, "g");
    ASSERT_EQ(rowids.size(), kept.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), rowids.begin()));
    EXPECT_TRUE(std::is_sorted(rowids.begin(), rowids.end()));
    std::optional<std::vector<TurnText>> texts = session_turn_texts(*db_, "g");
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), kept.size());
    EXPECT_EQ(texts->back().rowid, rowids.back());
    EXPECT_EQ(last_turn_with_role(*db_, "g", "Assistant"),
              std::find_if(kept.rbegin(), kept.rend(),
                           [](const Turn& t) { return t.role == "Assistant"; })
                  ->body);
    EXPECT_EQ(runs(), step.runs);
    EXPECT_EQ(removals(), 0);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE session_id = 'g'"), 7);
  // Runs another program left wrong are not trusted: reads stay right.
  ASSERT_TRUE(db_->exec("DELETE FROM turn_runs WHERE first_row = (SELECT max(first_row) FROM "
                        "turn_runs WHERE session_id = 'g')"));
  EXPECT_EQ(session_messages(*db_, "g").size(), 7u);
  // An earlier turn changed, or fewer turns: rewritten, and counted.
  for (const std::vector<Turn>& rewrite :
       {std::vector<Turn>{{"You", "one"}, {"Assistant", "TWO"}, {"You", "three"}},
        std::vector<Turn>{{"You", "one"}}}) {
    int64_t before = removals();
    std::vector<int64_t> old = session_rowids(*db_, "g");
    ASSERT_TRUE(put_messages(*db_, "g", rewrite, "r"));
    EXPECT_EQ(session_messages(*db_, "g"), rewrite);
    EXPECT_GT(session_rowids(*db_, "g").front(), old.back());
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(removals(), before + 1);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE session_id = 'g'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 1 + other);
}

// Turns handed over one at a time (a conversation too long to hold) are
// stored as put_messages stores the whole list: a conversation that grew
// keeps its rows, one that changed anywhere (or got shorter) is written anew
// above its old rows, which go; the stored turns are compared one at a time,
// and those before the first change are copied in several rounds when many.
TEST_F(SessionsTest, TurnsHandedOverOneAtATimeAreStoredAsAWholeListIs) {
  std::vector<Turn> many;
  for (int i = 0; i < 600; i++)
    many.push_back({i % 2 ? "Assistant" : "You", "turn " + std::to_string(i)});
  auto with = [&](std::vector<Turn> turns, size_t at, Turn t) {
    if (at >= turns.size())
      turns.push_back(t);
    else
      turns[at] = t;
    return turns;
  };
  struct Case {
    const char* what;
    std::vector<Turn> stored;  // empty: new to the index
    std::vector<Turn> now;
    bool keeps_rows;  // the stored rows stay
  } cases[] = {
      {"new", {}, many, false},
      {"the same", many, many, true},
      {"grown", std::vector<Turn>(many.begin(), many.begin() + 400), many, true},
      {"blank turns in between", many, with(with(many, 600, {"You", "  "}), 601, {"You", "end"}),
       true},
      {"an early turn changed", many, with(many, 3, {"Assistant", "scrubbed"}), false},
      {"a late turn changed", many, with(many, 599, {"Assistant", "scrubbed"}), false},
      {"shorter", many, std::vector<Turn>(many.begin(), many.begin() + 300), false},
      {"none left", many, {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whole = "w" + std::to_string(n), streamed = "s" + std::to_string(n++);
    bool first = c.stored.empty();
    if (!first) {
      ASSERT_TRUE(put_messages(*db_, whole, c.stored, "old"));
      ASSERT_TRUE(put_messages(*db_, streamed, c.stored, "old"));
    }
    std::vector<int64_t> old = session_rowids(*db_, streamed);
    ASSERT_TRUE(put_messages(*db_, whole, c.now, "new"));
    {
      WriteTxn txn(*db_);
      TurnStreamWriter writer(*db_, streamed, first);
      for (const Turn& t : c.now) ASSERT_TRUE(writer.add(t));
      ASSERT_TRUE(writer.finish("new"));
      ASSERT_TRUE(txn.commit());
    }
    EXPECT_EQ(session_messages(*db_, streamed), session_messages(*db_, whole));
    EXPECT_TRUE(is_seen(*db_, streamed, "new"));
    std::vector<int64_t> now = session_rowids(*db_, streamed);
    if (c.keeps_rows) {
      EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));
    } else if (!old.empty() && !now.empty()) {
      EXPECT_GT(now.front(), old.back());
    }
  }
  // Outside a transaction nothing is written.
  TurnStreamWriter outside(*db_, "x", true);
  EXPECT_FALSE(outside.add({"You", "hi"}));
  EXPECT_FALSE(outside.finish("f"));
}

// Compared under a read of its own, a conversation is written only when the
// stored turns are still those compared once the write lock is taken: a
// rewrite by another program in between is left as it is.
TEST_F(SessionsTest, TurnsComparedUnderAReadAreNotWrittenOverAnotherWriter) {
  std::vector<Turn> turns = {{"You", "one"}, {"Assistant", "two"}};
  ASSERT_TRUE(put_messages(*db_, "c", turns, "old"));
  for (bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "rewritten meanwhile" : "left alone");
    std::vector<Turn> stored = session_messages(*db_, "c");
    ASSERT_TRUE(db_->exec("BEGIN"));
    TurnStreamWriter writer(*db_, "c", false, [&] {
      if (!db_->exec("COMMIT")) return false;
      if (meanwhile) {
        std::optional<Db> other = open_index();
        EXPECT_TRUE(other && put_messages(*other, "c", {{"You", "other"}}, "theirs"));
      }
      return db_->exec("BEGIN IMMEDIATE");
    });
    bool ok = true;
    for (const Turn& t : stored) ok = ok && writer.add(t);
    ok = ok && writer.add({"You", "grown"}) && writer.finish("mine");
    EXPECT_EQ(ok, !meanwhile);
    ASSERT_TRUE(db_->exec(ok ? "COMMIT" : "ROLLBACK"));
    if (meanwhile) {
      EXPECT_EQ(session_messages(*db_, "c"), (std::vector<Turn>{{"You", "other"}}));
      EXPECT_TRUE(is_seen(*db_, "c", "theirs"));
    } else {
      stored.push_back({"You", "grown"});
      EXPECT_EQ(session_messages(*db_, "c"), stored);
      EXPECT_TRUE(is_seen(*db_, "c", "mine"));
    }
  }
}

// A failure part-way leaves the earlier turns and fingerprint in place.
TEST_F(SessionsTest, FailedRewriteKeepsOldTurns) {
  ASSERT_TRUE(put_messages(*db_, "s", {{"You", "kept"}}, "old"));
  ASSERT_TRUE(db_->exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON seen BEGIN SELECT RAISE(ABORT, 'no'); END"));
  EXPECT_FALSE(put_messages(*db_, "s", {{"You", "lost?"}, {"You", "more"}}, "new"));
  EXPECT_EQ(session_messages(*db_, "s"), (std::vector<Turn>{{"You", "kept"}}));
  EXPECT_TRUE(is_seen(*db_, "s", "old"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 1);
}

TEST(SameTurn, Table) {
  std::string long_a = "This reply is long enough to compare by prefix";
  struct Case {
    Turn stored, captured;
    bool want;
  } cases[] = {
      {{"You", "a  b\nc"}, {"You", "a b c"}, true},
      {{"You", "same"}, {"Assistant", "same"}, false},
      {{"Assistant", long_a}, {"Assistant", long_a + " and more"}, true},
      {{"Assistant", long_a + " and more"}, {"Assistant", long_a}, true},
      {{"Assistant", "short reply"}, {"Assistant", "short reply plus"}, false},
      {{"Assistant", long_a}, {"Assistant", "Different text that is long enough"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_turn(c.stored, c.captured), c.want) << c.stored.body << " | " << c.captured.body;
}

TEST(MergeTurns, Table) {
  std::string reply = "Here is a long enough assistant reply";
  struct Case {
    const char* name;
    std::vector<Turn> stored, captured, want;
  } cases[] = {
      {"shifted by one, longer reply wins",
       {{"You", "question"}, {"Assistant", reply}},
       {{"Assistant", reply + " with more"}, {"You", "next"}},
       {{"You", "question"}, {"Assistant", reply + " with more"}, {"You", "next"}}},
      {"no common turn appends",
       {{"You", "a"}},
       {{"You", "b"}, {"Assistant", "c"}},
       {{"You", "a"}, {"You", "b"}, {"Assistant", "c"}}},
      {"equal lists",
       {{"You", "a"}, {"Assistant", "b"}},
       {{"You", "a"}, {"Assistant", "b"}},
       {{"You", "a"}, {"Assistant", "b"}}},
      {"unmatched captured turns both appended even when equal",
       {{"You", "a"}},
       {{"You", "x"}, {"You", "x"}},
       {{"You", "a"}, {"You", "x"}, {"You", "x"}}},
      {"captured starts earlier",
       {{"You", "b"}, {"You", "c"}},
       {{"You", "a"}, {"You", "b"}},
       {{"You", "a"}, {"You", "b"}, {"You", "c"}}},
      {"empty stored", {}, {{"You", "a"}}, {{"You", "a"}}},
      {"empty captured", {{"You", "a"}}, {}, {{"You", "a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_turns(c.stored, c.captured), c.want) << c.name;
}

TEST_F(SessionsTest, StoreCaptureRewritesOnlyOnChange) {
  std::vector<Turn> first = {{"You", "hello"}, {"Assistant", "hi there"}};
  CaptureResult r = store_capture(*db_, "page", first, "screen:13");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.turns, 2u);
  int64_t rowid_before = scalar("SELECT MAX(rowid) FROM messages");
  r = store_capture(*db_, "page", first, "screen:14");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.turns, 2u);
  EXPECT_EQ(scalar("SELECT MAX(rowid) FROM messages"), rowid_before);  // nothing rewritten
  EXPECT_TRUE(is_seen(*db_, "page", "screen:14"));
  r = store_capture(*db_, "page", {{"Assistant", "hi there"}, {"You", "more"}}, "screen:20");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.turns, 3u);
  EXPECT_EQ(session_messages(*db_, "page").back().body, "more");
  r = store_capture(*db_, "empty", {}, "screen:0");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.turns, 0u);
}

TEST_F(SessionsTest, RecordHandover) {
  ASSERT_TRUE(record_handover(*db_, "s", 1700000000));
  EXPECT_EQ(scalar("SELECT made_at FROM handovers"), 1700000000);
}

// The full-text table's stored pending-terms setting, "none" without one.
std::string pending_terms_setting(Db& db) {
  Stmt st = db.prepare("SELECT v FROM messages_config WHERE k = 'hashsize'");
  return st.next() ? st.text(0) : "none";
}

// Conversation i has i % 4 + 1 turns, one of them blank.
std::vector<Turn> turns_of(int i) {
  std::vector<Turn> turns = {{"You", "  "}};
  for (int k = 0; k <= i % 4; k++)
    turns.push_back({k % 2 ? "Assistant" : "You",
                     "turn " + std::to_string(k) + " of " + std::to_string(i) + " about indexing"});
  return turns;
}

// Many new conversations written in one transaction (the indexing pass's
// batches) store what put_first_messages stores, as one full-text segment,
// and leave the table's own settings as they were.
TEST_F(SessionsTest, ABatchStoresWhatOneByOneStoresAsOneSegment) {
  // No merges here, so every segment the table writes out stays countable.
  ASSERT_TRUE(db_->exec("INSERT INTO messages (messages, rank) VALUES ('automerge', 0)"));
  ASSERT_TRUE(db_->exec("INSERT INTO messages (messages, rank) VALUES ('crisismerge', 1000)"));
  ASSERT_TRUE(put_messages(*db_, "earlier", {{"You", "already here"}}, "e"));
  int64_t segments_before = scalar("SELECT COUNT(DISTINCT segid) FROM messages_idx");
  {
    WriteTxn txn(*db_);
    ASSERT_TRUE(txn.ok());
    WidePendingTerms wide(*db_, 8 << 20);
    FirstTurnsWriter writer(*db_);
    for (int i = 0; i < 30; i++)
      ASSERT_TRUE(writer.add("c" + std::to_string(i), turns_of(i), "f" + std::to_string(i)));
    ASSERT_TRUE(writer.finish());
    // Other rows may follow once the turns are recorded.
    ASSERT_TRUE(put_session(*db_, Session{"c0", "codex", "t", "", "", "", 1, 1, 0}));
    ASSERT_TRUE(wide.restore());
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT segid) FROM messages_idx"), segments_before + 1);
  EXPECT_EQ(pending_terms_setting(*db_), "none");

  // The same conversations one by one, in a second index, give the same rows.
  testing::TempHome other_home;
  std::optional<Db> other = open_index();
  ASSERT_TRUE(other);
  ASSERT_TRUE(put_messages(*other, "earlier", {{"You", "already here"}}, "e"));
  for (int i = 0; i < 30; i++) {
    std::string id = "c" + std::to_string(i);
    ASSERT_TRUE(put_first_messages(*other, id, turns_of(i), "f" + std::to_string(i)));
    EXPECT_EQ(session_messages(*db_, id), session_messages(*other, id)) << id;
    EXPECT_TRUE(is_seen(*db_, id, "f" + std::to_string(i))) << id;
  }
  auto rows = [](Db& db, const char* sql) {
    std::vector<std::string> out;
    Stmt st = db.prepare(sql);
    while (st.next()) out.push_back(st.text(0));
    return out;
  };
  const char* spans =
      "SELECT session_id || ':' || first_row || '-' || last_row || ':' || turns FROM turn_spans "
      "ORDER BY rowid";
  const char* found =
      "SELECT rowid || ':' || session_id FROM messages WHERE messages MATCH 'indexing' ORDER BY "
      "rank, rowid";
  EXPECT_EQ(rows(*db_, spans), rows(*other, spans));
  EXPECT_EQ(rows(*db_, found), rows(*other, found));
}

TEST_F(SessionsTest, TheTablesSettingIsPutBackOrRolledBack) {
  // A setting of the table's own is put back as it was.
  ASSERT_TRUE(db_->exec("INSERT INTO messages (messages, rank) VALUES ('hashsize', 2097152)"));
  {
    WriteTxn txn(*db_);
    WidePendingTerms wide(*db_, 8 << 20);
    EXPECT_EQ(pending_terms_setting(*db_), "8388608");
    ASSERT_TRUE(put_first_messages_unguarded(*db_, "a", {{"You", "hello"}}, "f"));
    ASSERT_TRUE(wide.restore());
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(pending_terms_setting(*db_), "2097152");

  // A batch that fails is rolled back with its setting; the connection
  // writes on as before.
  ASSERT_TRUE(db_->exec("DELETE FROM messages_config WHERE k = 'hashsize'"));
  {
    WriteTxn txn(*db_);
    WidePendingTerms wide(*db_, 8 << 20);
    FirstTurnsWriter writer(*db_);
    ASSERT_TRUE(writer.add("b", {{"You", "gone"}}, "f"));
  }
  EXPECT_EQ(pending_terms_setting(*db_), "none");
  EXPECT_TRUE(session_messages(*db_, "b").empty());
  ASSERT_TRUE(put_messages(*db_, "c", {{"You", "after"}}, "f"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE messages MATCH 'gone OR after'"), 1);

  // Outside a transaction nothing is widened.
  WidePendingTerms outside(*db_, 8 << 20);
  EXPECT_EQ(pending_terms_setting(*db_), "none");
  EXPECT_TRUE(outside.restore());
}

}  // namespace
}  // namespace vorn
