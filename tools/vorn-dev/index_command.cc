// vorn-dev index: one indexing pass over the agent transcripts and editor
// chats of the current HOME, reporting what it stored.
#include <cstdio>

#include "index/index_db.h"
#include "capture/transcripts/indexing_pass.h"
#include "index/project_queries.h"
#include "tools/vorn-dev/dev_command.h"

namespace vorn::dev {
namespace {

// Labels a conversation's outcome for the report; a stored one is "new" or "changed" by was_new.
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
  // Reached only for a value outside the four named outcomes.
  return "?";
}

int run_index(const std::vector<std::string>& args) {
  bool verbose = has_flag(args, "--all");
  std::optional<Db> db = open_index();
  if (!db) return fail("no index: cannot open or create it under the current HOME");
  IndexPassReport report;
  // stored is the pass's own count, while the per-outcome tallies below are counted from the
  // report.
  int stored = index_pass(*db, &report);

  int new_count = 0, changed = 0, unchanged = 0, no_text = 0, failed = 0;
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
    // Unchanged conversations are still tallied but printed only with --all.
    if (c.outcome == IndexOutcome::UNCHANGED && !verbose) continue;
    // The temporary made for the thread id lives until printf returns, so its c_str stays valid
    // for the call.
    std::printf("%-9s %-11s %s  %zu turns  %s%s%s\n", outcome_word(c), c.item.source.c_str(),
                c.item.session_id.c_str(), c.turns, c.item.title.c_str(),
                c.thread_id ? "  (joined thread " : "",
                c.thread_id ? (*c.thread_id + ")").c_str() : "");
  }
  // Totals over the whole index, not only this pass.
  IndexCounts counts = index_counts(*db);
  std::printf(
      "stored %d (%d new, %d changed), unchanged %d, no text %d, failed %d\n"
      "index: %lld conversations, %lld turns\n",
      stored, new_count, changed, unchanged, no_text, failed,
      static_cast<long long>(counts.sessions), static_cast<long long>(counts.messages));
  return 0;
}

const bool registered = register_command(
    {"index", "index [--all]",
     "run one indexing pass over this HOME's agent transcripts and editor chats; print what it "
     "stored (--all: also the unchanged ones) and the totals",
     run_index});

}  // namespace
}  // namespace vorn::dev
