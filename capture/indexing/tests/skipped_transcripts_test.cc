// Counting what a pass left out judges a transcript by the digest a listing
// kept of it while the file has not moved, and by the file once it has.
#include "capture/indexing/skipped_transcripts.h"

#include <gtest/gtest.h>

#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/transcript_file.h"
#include "index/index_db.h"
#include "tests/support/agent_fixtures.h"

namespace vorn {
namespace {

using fixtures::jl;

TEST(SkippedTranscripts, DigestsStandInForFilesThatDidNotMove) {
  testing::TempHome home;
  std::string claude_lines = jl({{"type", "ai-title"}, {"aiTitle", "Fix login"}}) +
                             jl(fixtures::claude_user("why", "2026-01-01T10:00:00Z"));
  std::string titled = fixtures::claude_file(home, "titled", claude_lines);
  std::string codex_lines =
      jl(fixtures::codex_meta("2026-01-01T10:00:00Z", "/home/me/app")) +
      jl(fixtures::codex_message("2026-01-01T10:00:01Z", "user", "make it faster"));
  std::string rollout = fixtures::codex_file(home, "2026/01/01/rollout-a.jsonl", codex_lines);
  // Judged while just written, a file would rightly be read again once it
  // settled: the countings below would not agree when they run far apart.
  for (const std::string& p : {titled, rollout}) fixtures::wait_until_settled(p, kStampSettleNs);
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_EQ(scan_claude_transcripts(500).size(), 1u);  // keeps the Claude digest

  // Nothing listed: both are left out, and what the Codex file gave is kept.
  SkippedTranscripts s = count_skipped_transcripts({}, &*db);
  EXPECT_EQ(s.arrived_later, 2u);
  EXPECT_EQ(s.nothing_to_list, 0u);

  {
    Stmt codex = db->prepare("SELECT item FROM codex_digest");
    ASSERT_TRUE(codex.next());
    EXPECT_EQ(codex.int64(0), 1);
  }

  // A digest that says otherwise than its file is believed while the file
  // stands still (so the file was not read) ...
  ASSERT_TRUE(db->exec("UPDATE transcript_digest SET title = '', last_prompt = ''"));
  s = count_skipped_transcripts({}, &*db);
  EXPECT_EQ(s.arrived_later, 1u);
  EXPECT_EQ(s.nothing_to_list, 1u);
  // ... and without the index every file is read.
  s = count_skipped_transcripts({});
  EXPECT_EQ(s.arrived_later, 2u);

  // Files that moved are read again.
  fixtures::claude_file(home, "titled",
                        claude_lines + jl(fixtures::claude_user("and?", "2026-01-01T10:01:00Z")));
  fixtures::codex_file(home, "2026/01/01/rollout-a.jsonl",
                       codex_lines + jl(fixtures::codex_message("2026-01-01T10:01:00Z", "user",
                                                                "and tests")));
  s = count_skipped_transcripts({}, &*db);
  EXPECT_EQ(s.arrived_later, 2u);
  EXPECT_EQ(s.nothing_to_list, 0u);
}

}  // namespace
}  // namespace vorn
