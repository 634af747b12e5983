// vorn-dev index: one indexing pass over the agent transcripts and editor
// chats of the current HOME, reporting what it stored, what it left out and
// why.
#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include "base/work_steps.h"
#include "capture/indexing/indexing_pass.h"
#include "capture/indexing/skipped_transcripts.h"
#include "capture/transcripts/transcript_file.h"
#include "capture/transcripts/transcript_text.h"
#include "index/index_db.h"
#include "index/project_queries.h"
#include "recall/outbound/outbound.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

const char* outcome_word(const IndexedConversation& c) {
  switch (c.outcome) {
    case IndexOutcome::STORED:
      return c.was_new ? "new" : "changed";
    case IndexOutcome::UNCHANGED:
      return "unchanged";
    case IndexOutcome::NO_TEXT:
      return "no text";
    case IndexOutcome::FAILED:
      return "failed";
  }
  return "?";
}

// The step at which the pass is to end as a kill would end it (fault tests).
std::string g_kill_at;

void kill_at_step(std::string_view step) {
  if (step == g_kill_at) ::raise(SIGKILL);
}

// Prints what one pass did, conversation by conversation (the unchanged
// ones with `verbose`), and its summary; gives how many it could not store.
int print_pass(const IndexPassReport& report, int stored, bool verbose) {
  int new_count = 0, changed = 0, unchanged = 0, no_text = 0, failed = 0;
  size_t cut = 0;
  NulRuns nuls;
  for (const IndexedConversation& c : report.conversations) {
    switch (c.outcome) {
      case IndexOutcome::STORED:
        (c.was_new ? new_count : changed)++;
        break;
      case IndexOutcome::UNCHANGED:
        unchanged++;
        break;
      case IndexOutcome::NO_TEXT:
        no_text++;
        break;
      case IndexOutcome::FAILED:
        failed++;
        break;
    }
    if (c.outcome == IndexOutcome::STORED) cut += c.cut_turns;
    nuls.lines += c.nul_runs.lines;
    nuls.bytes += c.nul_runs.bytes;
    if (c.outcome == IndexOutcome::UNCHANGED && !verbose) continue;
    std::string cut_note;
    if (c.outcome == IndexOutcome::STORED && c.cut_turns > 0)
      cut_note = "  (" + std::to_string(c.cut_turns) + " cut)";
    if (c.nul_runs.lines > 0)
      cut_note += "  (" + std::to_string(c.nul_runs.lines) + " line" +
                  (c.nul_runs.lines == 1 ? "" : "s") + " lost " +
                  std::to_string(c.nul_runs.bytes) + " NUL bytes)";
    // Under scripts/run these lines go to standard error, which an MCP
    // client that started it keeps in its log: a title (and a session id,
    // a file's name) leaves through the gate like any other quote.
    char head[64];
    std::snprintf(head, sizeof head, "%-9s %-11s ", outcome_word(c), c.item.source.c_str());
    std::string line = head + c.item.session_id + "  " + std::to_string(c.turns) + " turns" +
                       cut_note + "  " + c.item.title;
    if (c.thread_id) line += "  (joined thread " + *c.thread_id + ")";
    std::printf("%s\n", outbound_quote(line).c_str());
  }
  std::string why = failed > 0 && !report.first_error.empty() ? " (" + report.first_error + ")" : "";
  std::printf(
      "stored %d (%d new, %d changed), unchanged %d, no text %d, failed %d%s, remaining %zu\n",
      stored, new_count, changed, unchanged, no_text, failed, why.c_str(), report.remaining);
  // What was stored only in part: each such turn says so in its text too.
  if (cut > 0)
    std::printf("cut %zu turn%s longer than %s: the first %s of each is kept\n", cut,
                cut == 1 ? "" : "s", byte_size_words(transcript_limits().line_bytes).c_str(),
                byte_size_words(transcript_limits().line_bytes).c_str());
  // What lines lost: the NULs an interrupted write left before them.
  if (nuls.lines > 0)
    std::printf("dropped %llu NUL byte%s at the start of %zu line%s (what an interrupted write "
                "leaves); each line was read from its first other byte\n",
                static_cast<unsigned long long>(nuls.bytes), nuls.bytes == 1 ? "" : "s",
                nuls.lines, nuls.lines == 1 ? "" : "s");
  if (report.remaining > 0)
    std::printf("remaining %zu: new or changed conversations beyond this pass's %zu of each "
                "kind; the next pass takes them, newest first\n",
                report.remaining, kPassItemsPerReader);
  return failed;
}

int run_index(const std::vector<std::string>& args) {
  bool verbose = has_flag(args, "--all");
  bool until_done = has_flag(args, "--until-done");
  g_kill_at = flag_value(args, "--kill-at", "");
  if (!g_kill_at.empty()) watch_steps(kill_at_step);
  std::expected<Db, std::string> db = open_index_with_reason();
  if (!db) return fail("no index: cannot open or create it under the current HOME: " + db.error());
  IndexPassReport report;
  int failed = 0;
  // Passes follow one another while each leaves fewer behind than the one
  // before (a conversation no reader gives a text for stays behind for good).
  for (size_t before = SIZE_MAX;;) {
    report = IndexPassReport();
    int stored = index_pass(*db, &report);
    failed = print_pass(report, stored, verbose);
    std::fflush(stdout);
    if (!until_done || failed > 0 || report.remaining == 0 || report.remaining >= before) break;
    before = report.remaining;
  }

  IndexCounts counts = index_counts(*db);
  // What the readers left out, so that a home whose transcripts are all
  // skipped says why.
  SkippedTranscripts skipped = count_skipped_transcripts(report.listed, &*db);
  if (skipped.total() > 0)
    std::printf("skipped %zu: %s\n", skipped.total(), describe_skipped(skipped).c_str());
  std::printf("index: %lld conversations, %lld turns\n", static_cast<long long>(counts.sessions),
              static_cast<long long>(counts.messages));
  // A pass that left anything out says so in its status too: a script (or
  // a person) that reads only the status must not take it for done.
  if (failed > 0) {
    std::string why = report.first_error.empty() ? std::string("the index refused the write")
                                                 : report.first_error;
    if (static_cast<size_t>(failed) == report.conversations.size())
      return fail("nothing could be stored: " + why);
    return fail(std::to_string(failed) + " conversation" + (failed == 1 ? "" : "s") +
                " could not be stored: " + why);
  }
  return 0;
}

const bool registered = register_command(
    {"index", "index [--all] [--until-done] [--kill-at STEP]",
     "run one indexing pass over this HOME's agent transcripts and editor chats (--until-done: "
     "passes until none remain); print what it stored (--all: also the unchanged ones), the turns "
     "it cut, how many remain for the next pass, what it skipped and why, and the totals; exits 1 "
     "when any conversation could not be stored, saying how many and why; --kill-at ends it by "
     "SIGKILL at the named step (\"pass stored\", \"merge written\", \"merge committed\"), "
     "as a kill would",
     run_index});

}  // namespace
}  // namespace vorn::dev
