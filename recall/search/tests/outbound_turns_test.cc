// A quoted turn is always the turn as the gate of the whole conversation
// leaves it now, and a title or other text is gated with the credentials of
// the whole conversation known: kept while the conversation is unchanged,
// gated whole again when it grew or was rewritten. What one turn starts and
// the next one ends (a private key's block, an AWS key id near a turn's end)
// is hidden in the next turn's quote too. A new server quotes a conversation
// the passes recorded without reading it whole, with the same result.
#include "recall/search/outbound_turns.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "index/turns_stamp.h"
#include "recall/search/secrets_pass.h"
#include "recall/search/secrets_record.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Every value the tests plant, each on a line of its own: a quote of this
// shows which of them a conversation's credentials include (the bare ones
// found only by the words around them are replaced only when known).
const std::vector<std::string> kPlanted = {
    "Zq8xW2vR7pLm4Nk9Ty",
    "Hunter2-Orbit-77",
    "Vx3Lq9Pz2Wm8Rt5Ky",
    "Mn4Bv7Cx1Zl9Qw2Er",
    "Wq4Lm9Tz2Kd8Vb3Xn7Rc5Hj1Pf6Gs0Yw4Qe8Uy2A",
    "Kp7-Ry2_Wm9.Tz4~Lb6",
    "Ab3dE5gH7jK9mN2pQ4",
    "Ab3dE5gH7jK9mN2pQ4rS6tU8",
};

std::string probe() {
  std::string text;
  for (const std::string& v : kPlanted) text += "was it " + v + " then?\n";
  return text;
}

// How the conversation's turns, its title and the probe leave.
std::vector<std::string> shown(ConversationSecrets& secrets, Db& db, const std::string& id) {
  std::vector<std::string> out;
  size_t turns = session_messages(db, id).size();
  for (size_t ord = 0; ord < turns; ++ord) {
    std::optional<ConversationSecrets::QuotedTurn> t = secrets.quote_turn(db, id, ord);
    out.push_back(t ? t->shown : "(gone)");
  }
  EXPECT_FALSE(secrets.quote_turn(db, id, turns));
  out.push_back(secrets.quote(db, id, "title with Zq8xW2vR7pLm4Nk9Ty in it"));
  out.push_back(secrets.quote(db, id, probe()));
  secrets.end_request();
  return out;
}

// get_conversation's text without its note.
std::string gated_whole(const std::vector<Turn>& turns) {
  std::string text = outbound_document(conversation_text(turns), kConversationText);
  if (text.starts_with("_Vorn removed ")) text.erase(0, text.find("\n\n") + 2);
  return text;
}

// The same as get_conversation shows each turn, the title and the probe
// gated with the credentials a search of the conversation's whole text finds.
std::vector<std::string> whole(Db& db, const std::string& id) {
  std::vector<Turn> turns = session_messages(db, id);
  std::vector<FoundSecret> found = find_secrets(conversation_text(turns));
  std::vector<std::string> out;
  SipKey key{};
  ConversationCuts cuts = cut_conversation(turns, key);
  std::vector<Turn> cut = turns;
  for (size_t ord = 0; ord < turns.size(); ++ord) {
    std::optional<std::string> t = cut_turn(cuts, key, ord, turns[ord].body);
    out.push_back(t ? *t : "(not cut)");
    cut[ord].body = out.back();
    EXPECT_NE(gated_whole(turns).find(out.back()), std::string::npos) << out.back();
  }
  // Where no block runs over a turn's edge, the turns as cut are the gated
  // whole.
  bool over_edge = false;
  for (const Turn& t : turns) over_edge = over_edge || t.body.find("-----") != std::string::npos;
  if (!over_edge) {
    EXPECT_EQ(conversation_text(cut), gated_whole(turns));
  }
  out.push_back(outbound_quote("title with Zq8xW2vR7pLm4Nk9Ty in it", found));
  out.push_back(outbound_quote(probe(), found));
  return out;
}

TEST(ConversationSecrets, KeptGrownOrFoundAnewAlwaysAsTheWholeText) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_session(*db, {"c", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_session(*db, {"k", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_session(*db, {"a", "codex", "t", "p", "/p", "", 1, 1, 1}));
  std::vector<Turn> c = {{"You", "the deploy uses API_KEY=Zq8xW2vR7pLm4Nk9Ty and a retry"},
                         {"Assistant", "noted"}};
  std::vector<Turn> k = {{"You", "here is the key"},
                         {"Assistant", "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA3x7"}};
  ASSERT_TRUE(put_messages(*db, "c", c, "1"));
  ASSERT_TRUE(put_messages(*db, "k", k, "1"));
  // An AWS key id at a turn's end: a secret access key in the next turn is
  // known by it.
  std::vector<Turn> a = {{"You", "which user does CI run as?"},
                         {"Assistant", "the CI user is AKIA" + std::string("Q7BX2MPL4RWT5NVZ")}};
  ASSERT_TRUE(put_messages(*db, "a", a, "1"));
  ConversationSecrets kept;
  auto same_as_whole = [&](const char* step) {
    for (const char* id : {"c", "k", "a"}) EXPECT_EQ(shown(kept, *db, id), whole(*db, id)) << step << " " << id;
  };
  same_as_whole("first");
  same_as_whole("unchanged");
  EXPECT_EQ(kept.read_whole(), 3u);

  // Grown: new credentials in the new turns, one of them found already.
  c.push_back({"You", "and password: Hunter2-Orbit-77 for the staging box"});
  c.push_back({"Assistant", "API_KEY=Zq8xW2vR7pLm4Nk9Ty again, and token=Vx3Lq9Pz2Wm8Rt5Ky"});
  ASSERT_TRUE(put_messages(*db, "c", c, "2"));
  // A key's block opened by an earlier turn and closed by a new one: what the
  // new turn holds before the block's end is part of the key, not a
  // credential of its own.
  k.push_back({"Exchange", "secret=Mn4Bv7Cx1Zl9Qw2Er\n-----END RSA PRIVATE KEY-----\ntoken=Vx3Lq9Pz2Wm8Rt5Ky"});
  ASSERT_TRUE(put_messages(*db, "k", k, "2"));
  a.push_back({"You", "Wq4" + std::string("Lm9Tz2Kd8Vb3Xn7Rc5Hj1Pf6Gs0Yw4Qe8Uy2A")});
  ASSERT_TRUE(put_messages(*db, "a", a, "2"));
  same_as_whole("grown");

  // Rewritten (an earlier turn changed): found anew.
  c[0].body = "nothing secret here any more";
  ASSERT_TRUE(put_messages(*db, "c", c, "3"));
  same_as_whole("rewritten");
}

// Conversations where a value found in one turn stands bare in another, as
// a new server quotes them: without a record (read whole), from the record
// the pass made, from a record the conversation outgrew, and from one of
// turns since rewritten or a record that cannot be read (read whole again).
TEST(ConversationSecrets, NewServerQuotesFromTheRecordAsFromTheWholeText) {
  struct Case {
    const char* name;
    std::vector<Turn> turns;
    std::vector<Turn> appended;  // then grown by these
    size_t repeat;               // a turn where a value found elsewhere is replaced
  } cases[] = {
      {"password said, then typed bare",
       {{"You", "the staging password: Hunter2-Orbit-77 works"},
        {"Assistant", "ok"},
        {"You", "I logged in with Hunter2-Orbit-77 just now"}},
       {{"You", "Hunter2-Orbit-77 again, and API_KEY=Zq8xW2vR7pLm4Nk9Ty"}},
       2},
      {"assigned, then quoted in code and punctuation",
       {{"You", "export API_KEY=Zq8xW2vR7pLm4Nk9Ty"},
        {"Assistant", "set `Zq8xW2vR7pLm4Nk9Ty` (and \"Zq8xW2vR7pLm4Nk9Ty\"), not xZq8xW2vR7pLm4Nk9Ty"}},
       {{"Assistant", "Zq8xW2vR7pLm4Nk9Ty."}},
       1},
      {"an AWS key id ending one turn names the key starting the next",
       {{"You", "the CI user is AKIA" + std::string("Q7BX2MPL4RWT5NVZ")},
        {"Assistant", "Wq4" + std::string("Lm9Tz2Kd8Vb3Xn7Rc5Hj1Pf6Gs0Yw4Qe8Uy2A")},
        // Three lines on, past the key id's reach: the record grows by the new turns alone.
        {"You", "so Wq4" + std::string("Lm9Tz2Kd8Vb3Xn7Rc5Hj1Pf6Gs0Yw4Qe8Uy2A is the secret") +
                    "\nrotate it after the release\nand tell the team"}},
       {{"You", "rotate Wq4" + std::string("Lm9Tz2Kd8Vb3Xn7Rc5Hj1Pf6Gs0Yw4Qe8Uy2A") + " today"}},
       2},
      {"a key's block left open by the last turn",
       {{"You", "token=Vx3Lq9Pz2Wm8Rt5Ky"},
        {"You", "Vx3Lq9Pz2Wm8Rt5Ky is the one"},
        {"Assistant", "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA3x7"}},
       {{"Exchange", "secret=Mn4Bv7Cx1Zl9Qw2Er\n-----END RSA PRIVATE KEY-----\nMn4Bv7Cx1Zl9Qw2Er"}},
       1},
      {"punctuation inside the value, and a longer value sharing its start",
       {{"You", "client_secret=Kp7-Ry2_Wm9.Tz4~Lb6 and token=Ab3dE5gH7jK9mN2pQ4rS6tU8"},
        {"Assistant", "(Kp7-Ry2_Wm9.Tz4~Lb6) and Ab3dE5gH7jK9mN2pQ4rS6tU8 and Ab3dE5gH7jK9mN2pQ4"}},
       {{"You", "secret=Ab3dE5gH7jK9mN2pQ4 then Ab3dE5gH7jK9mN2pQ4rS6tU8"}},
       1},
      {"nothing to replace",
       {{"You", "the retry loop in the loader"}, {"Assistant", "fixed in the parser"}},
       {{"You", "and the cache"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_session(*db, {"s", "codex", "t", "p", "/p", "", 1, 1, 1}));
    ASSERT_TRUE(put_messages(*db, "s", c.turns, "1"));
    std::vector<std::string> want = whole(*db, "s");
    if (std::string_view(c.name) != "nothing to replace") {
      EXPECT_NE(want[c.repeat], c.turns[c.repeat].body);
    }

    SecretsPassStats made = record_secrets_pass(*db);
    EXPECT_EQ(made.recorded, 1u);
    EXPECT_EQ(record_secrets_pass(*db).recorded, 0u);  // current: left as it is
    {
      ConversationSecrets fresh;
      EXPECT_EQ(shown(fresh, *db, "s"), want) << "from the record";
      EXPECT_EQ(fresh.read_whole(), 0u);
    }
    {
      // The record read for one turn at a time, as a process quoting a few
      // turns once reads it.
      ConversationSecrets by_turn;
      by_turn.prepare(*db, {"s"}, std::vector<int64_t>{1});
      EXPECT_EQ(shown(by_turn, *db, "s"), want) << "one turn at a time";
      EXPECT_EQ(by_turn.read_whole(), 0u);
    }

    // Grown since it was recorded: a new server, and one that kept it.
    ConversationSecrets kept;
    shown(kept, *db, "s");
    std::vector<Turn> grown = c.turns;
    grown.insert(grown.end(), c.appended.begin(), c.appended.end());
    ASSERT_TRUE(put_messages(*db, "s", grown, "2"));
    want = whole(*db, "s");
    // A new turn can change how earlier ones are cut (a value it gives a
    // secret's name stands bare in them, a key's block it closes), so a
    // record the conversation outgrew is not used.
    {
      ConversationSecrets fresh;
      EXPECT_EQ(shown(fresh, *db, "s"), want) << "from an outgrown record";
      EXPECT_EQ(fresh.read_whole(), 1u);
    }
    EXPECT_EQ(shown(kept, *db, "s"), want) << "kept, grown";
    EXPECT_EQ(kept.read_whole(), 1u);
    made = record_secrets_pass(*db);
    EXPECT_EQ(made.recorded, 1u);
    EXPECT_EQ(made.whole, 1u);
    {
      ConversationSecrets fresh;
      EXPECT_EQ(shown(fresh, *db, "s"), want) << "from the grown record";
      EXPECT_EQ(fresh.read_whole(), 0u);
    }

    // Rewritten: the record is of other turns.
    grown[0].body += " (edited)";
    ASSERT_TRUE(put_messages(*db, "s", grown, "3"));
    want = whole(*db, "s");
    {
      ConversationSecrets fresh;
      EXPECT_EQ(shown(fresh, *db, "s"), want) << "from a record of other turns";
      EXPECT_EQ(fresh.read_whole(), 1u);
    }
    // A record that cannot be read is not used.
    ASSERT_TRUE(db->exec("UPDATE secret_digests SET found = x'0102'"));
    ASSERT_TRUE(db->exec("UPDATE secret_digests SET first_row = (SELECT first_row FROM turn_spans "
                         "WHERE session_id = 's'), last_row = (SELECT last_row FROM turn_spans "
                         "WHERE session_id = 's'), turns = (SELECT turns FROM turn_spans "
                         "WHERE session_id = 's'), version = (SELECT version FROM turn_versions "
                         "WHERE session_id = 's'), changed = (SELECT changed FROM turn_versions "
                         "WHERE session_id = 's')"));
    {
      ConversationSecrets fresh;
      EXPECT_EQ(shown(fresh, *db, "s"), want) << "from a damaged record";
      EXPECT_EQ(fresh.read_whole(), 1u);
    }
    // Nor one whose cuts cannot be read, or that has none (as an earlier
    // build writes it); the pass makes it again.
    for (std::string cuts : {"x'0100000001'", "NULL"}) {
      ASSERT_TRUE(db->exec("DELETE FROM secret_digests"));
      ASSERT_EQ(record_secrets_pass(*db).recorded, 1u);
      ASSERT_TRUE(db->exec(("UPDATE secret_digests SET cuts = " + cuts).c_str()));
      ConversationSecrets fresh;
      EXPECT_EQ(shown(fresh, *db, "s"), want) << "from cuts " << cuts;
      EXPECT_EQ(fresh.read_whole(), 1u);
    }
    EXPECT_EQ(record_secrets_pass(*db).recorded, 1u);
  }
}

// A conversation emptied (its file cut to nothing) and filled again with as
// many turns before the pass looked: the newest conversation's new rows take
// the rowids its old ones had, so its span reads as it did when recorded.
// What was recorded or kept of it is of other text and is not used.
TEST(ConversationSecrets, ConversationEmptiedAndFilledAgainIsSearchedAnew) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_session(*db, {"s", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "the retry loop"}, {"Assistant", "fixed"}}, "1"));
  ASSERT_EQ(record_secrets_pass(*db).recorded, 1u);
  std::optional<TurnsStamp> recorded = session_turns_stamp(*db, "s");
  ConversationSecrets kept;  // a server that quoted it before
  shown(kept, *db, "s");
  ASSERT_TRUE(put_messages(*db, "s", {}, "2"));
  ASSERT_TRUE(put_messages(*db, "s",
                           {{"You", "the staging password: Hunter2-Orbit-77 works"},
                            {"Assistant", "logged in with Hunter2-Orbit-77"}},
                           "3"));
  ASSERT_TRUE(recorded);
  std::optional<TurnsStamp> now = session_turns_stamp(*db, "s");
  ASSERT_TRUE(now);
  // The case this test is about: the span reads as it did.
  EXPECT_EQ(now->first_row, recorded->first_row);
  EXPECT_EQ(now->last_row, recorded->last_row);
  EXPECT_EQ(now->turns, recorded->turns);
  std::vector<std::string> want = whole(*db, "s");
  EXPECT_EQ(want[1].find("Hunter2-Orbit-77"), std::string::npos);
  ConversationSecrets fresh;
  EXPECT_EQ(shown(fresh, *db, "s"), want);
  EXPECT_EQ(fresh.read_whole(), 1u);
  EXPECT_EQ(shown(kept, *db, "s"), want) << "kept";
  // The pass records it anew, and that record is used.
  EXPECT_EQ(record_secrets_pass(*db).recorded, 1u);
  ConversationSecrets later;
  EXPECT_EQ(shown(later, *db, "s"), want);
  EXPECT_EQ(later.read_whole(), 0u);
}

// Another program rewrites rows of a recorded conversation in place (same
// rowids, same count): the span reads as it did, but the version of its rows
// does not, so neither the record nor what a server kept is used; a value
// that now stands in one turn is hidden where it stands bare in another.
TEST(ConversationSecrets, RowsRewrittenInPlaceByAnotherProgramAreSearchedAnew) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_session(*db, {"s", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_messages(
      *db, "s", {{"You", "the retry loop"}, {"Assistant", "logged in with Hunter2-Orbit-77"}},
      "1"));
  ASSERT_EQ(record_secrets_pass(*db).recorded, 1u);
  std::optional<TurnsStamp> recorded = session_turns_stamp(*db, "s");
  ConversationSecrets kept;
  shown(kept, *db, "s");
  {
    std::optional<Db> other = Db::open(*index_path(), SQLITE_OPEN_READWRITE, 1000);
    ASSERT_TRUE(other);
    Stmt st = other->prepare(
        "UPDATE messages SET body = 'the staging password: Hunter2-Orbit-77 works' "
        "WHERE rowid = ?1");
    st.bind(1, recorded->first_row);
    ASSERT_TRUE(st.run());
  }
  std::optional<TurnsStamp> now = session_turns_stamp(*db, "s");
  ASSERT_TRUE(now && recorded);
  EXPECT_EQ(now->first_row, recorded->first_row);
  EXPECT_EQ(now->last_row, recorded->last_row);
  EXPECT_EQ(now->turns, recorded->turns);
  EXPECT_NE(*now, *recorded);
  std::vector<std::string> want = whole(*db, "s");
  EXPECT_EQ(want[1].find("Hunter2-Orbit-77"), std::string::npos);
  ConversationSecrets fresh;
  EXPECT_EQ(shown(fresh, *db, "s"), want) << "from the record";
  EXPECT_EQ(fresh.read_whole(), 1u);
  EXPECT_EQ(shown(kept, *db, "s"), want) << "kept";
  EXPECT_EQ(record_secrets_pass(*db).recorded, 1u);
  ConversationSecrets later;
  EXPECT_EQ(shown(later, *db, "s"), want) << "from the new record";
  EXPECT_EQ(later.read_whole(), 0u);
}

// The record holds no value, only what finds it again.
TEST(SecretsRecord, HoldsNoValueAndGoesWithItsConversation) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_session(*db, {"s", "codex", "t", "p", "/p", "", 1, 1, 1}));
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "token=Vx3Lq9Pz2Wm8Rt5Ky and password: Hunter2-Orbit-77"}}, "1"));
  ASSERT_EQ(record_secrets_pass(*db).recorded, 1u);
  std::optional<SecretsRecord> record = read_secrets_record(*db, "s");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->found.size(), 2u);
  // Read for one turn, it is never written back over the whole.
  std::optional<SecretsRecord> one = read_secrets_record(*db, "s", 0);
  ASSERT_TRUE(one && one->cuts);
  EXPECT_FALSE(one->cuts->every_turn);
  EXPECT_EQ(one->found.size(), 2u);
  EXPECT_FALSE(write_secrets_record(*db, "s", *one));
  EXPECT_EQ(read_secrets_record(*db, "s")->cuts, record->cuts);
  Stmt st = db->prepare("SELECT found || cuts FROM secret_digests WHERE session_id = 's'");
  ASSERT_TRUE(st.next());
  std::string blob(st.blob_view(0));
  st = Stmt();
  EXPECT_GT(blob.size(), 40u);
  for (const char* value : {"Vx3Lq9Pz2Wm8Rt5Ky", "Hunter2-Orbit-77", "Vx3Lq9", "Hunter2"})
    EXPECT_EQ(blob.find(value), std::string::npos) << value;

  ASSERT_TRUE(db->exec("DELETE FROM turn_spans WHERE session_id = 's'"));
  record_secrets_pass(*db);
  EXPECT_FALSE(read_secrets_record(*db, "s"));
}

// Values of graphic ASCII are looked for only in runs of it, others
// everywhere: both are found again, in CJK text too, and read back as kept.
TEST(SecretsRecord, FindsValuesOfAnyCharactersAmongAnyText) {
  std::optional<SecretsRecord> record = new_secrets_record({});
  ASSERT_TRUE(record);
  add_to_record(*record, {{"Vx3Lq9Pz2Wm8Rt5Ky", "token"}, {"Grün-Hügel-42", "password"},
                          {"two words", "password"}});
  std::string text = "漢語Vx3Lq9Pz2Wm8Rt5Ky字 then 文Grün-Hügel-42書 and two words.";
  std::vector<FoundSecret> found = recorded_in(*record, text);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].value, "Vx3Lq9Pz2Wm8Rt5Ky");
  EXPECT_EQ(found[1].value, "Grün-Hügel-42");
  EXPECT_EQ(found[2].value, "two words");
  EXPECT_TRUE(recorded_in(*record, "xVx3Lq9Pz2Wm8Rt5Ky").empty());
}

// A recorded value is found where the gate's repeat hunt would replace it,
// and nowhere else: what a quote looks up through the record is then what
// get_conversation hides. Values that begin or end with punctuation (an
// AWS secret key's "/", Base64's "=") stand as tokens right after or before
// a letter; a letter of Latin script joins a token as an ASCII one does.
TEST(SecretsRecord, FindsValuesWhereTheRepeatHuntReplacesThem) {
  const std::string slash = "/Vx3Lq9Pz2Wm8Rt5KyQa7Bn4Cd6Ef8Gh0Jk2Mn4P";
  const std::string padded = "Qm7Rt2Vx9Lp4Kz8Wn3Ys==";
  const std::string plain = "Hq4Zt8Nw2Xr6Lm9Pc3Vb";
  struct Case {
    std::string text;
    FoundSecret value;
    bool found;
  };
  const Case cases[] = {
      {"the key is aws" + slash + " now", {slash, "aws secret key"}, true},
      {"s3://bucket" + slash + " in a path", {slash, "aws secret key"}, true},
      {"aws" + slash + "Q", {slash, "aws secret key"}, false},
      {"auth " + padded + "x and more", {padded, "credential"}, true},
      {"auth x" + padded, {padded, "credential"}, false},
      {"(" + plain + ")", {plain, "credential"}, true},
      {"漢" + plain + "語", {plain, "credential"}, true},
      {"x" + plain, {plain, "credential"}, false},
      {"é" + plain, {plain, "credential"}, false},
      {plain + "ñ", {plain, "credential"}, false},
  };
  for (const Case& c : cases) {
    std::optional<SecretsRecord> record = new_secrets_record({});
    ASSERT_TRUE(record);
    add_to_record(*record, {c.value});
    bool replaced = redact_inline(c.text, {c.value}) != c.text;
    EXPECT_EQ(replaced, c.found) << c.text;
    EXPECT_EQ(!recorded_in(*record, c.text).empty(), c.found) << c.text;
  }
}

}  // namespace
}  // namespace vorn
