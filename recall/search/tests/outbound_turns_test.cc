// The credentials of a quoted conversation, kept between a server's calls,
// are always those a search of its whole text finds now: kept while it is
// unchanged, brought up to date by its new turns when it grew (unless its
// earlier text opened a private key's block, which a later turn may close, or
// ended near an AWS key id),
// found anew when it was rewritten. An AWS key id near an earlier turn's end
// reaches into the next turn too.
#include "recall/search/outbound_turns.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::vector<FoundSecret> whole(Db& db, const std::string& id) {
  ConversationSecrets fresh;
  return fresh.of(db, id);
}

std::string values(const std::vector<FoundSecret>& found) {
  std::string out;
  for (const FoundSecret& f : found) out += f.value + " (" + f.kind + ") ";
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
    for (const char* id : {"c", "k", "a"}) {
      std::vector<FoundSecret> got = kept.of(*db, id);
      std::vector<FoundSecret> want = whole(*db, id);
      EXPECT_EQ(got, want) << step << " " << id << ": " << values(got) << "\nvs\n" << values(want);
    }
    kept.end_request();
  };
  same_as_whole("first");
  same_as_whole("unchanged");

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
  EXPECT_GE(kept.of(*db, "c").size(), 3u);
  kept.end_request();
  same_as_whole("grown");

  // Rewritten (an earlier turn changed): found anew.
  c[0].body = "nothing secret here any more";
  ASSERT_TRUE(put_messages(*db, "c", c, "3"));
  same_as_whole("rewritten");
}

}  // namespace
}  // namespace vorn
