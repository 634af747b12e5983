// `recent_work`, `projects`, `index_stats`, `source_counts`, `index_totals`
// and `index_problem`.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "capture/indexing/recent_work.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/cursor_chats.h"
#include "commands/router/index_reading.h"
#include "commands/work/work_commands.h"
#include "index/index_problem.h"
#include "index/project_queries.h"
#include "index/settings.h"
#include "index/sources.h"

namespace vorn::commands {

namespace {

// No answer holds more, and no source is asked for more.
constexpr uint64_t kRecentWorkCap = 50;
constexpr int64_t kProjectCount = 40;
constexpr std::string_view kUnknownSource = "unknown";

// An index conversation as the front end lists it: a web assistant's under
// the assistant's name, any other under its source id with the source
// "unknown".
WorkItem index_work_item(const RecentSession& row) {
  WorkItem item = session_work_item(row);
  bool web = std::find(kBrowserSources.begin(), kBrowserSources.end(), row.source) !=
             kBrowserSources.end();
  if (std::optional<std::string_view> name = web ? source_label(row.source) : std::nullopt) {
    item.project_name = *name;
  } else {
    item.project_name = row.source;
    item.source = kUnknownSource;
  }
  return item;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

BodyResult recent_work(const CommandArgs& args, const CommandContext& ctx) {
  ordered_json out = ordered_json::array();
  size_t n = std::min(args.count("limit"), kRecentWorkCap);
  if (n == 0) return out;
  std::vector<WorkItem> items = scan_claude_transcripts(n);
  append(items, scan_cursor_chats(n));
  append(items, scan_codex_sessions(n));
  if (std::optional<Db> db = ctx.index->open()) {
    // Once the indexing pass has stored a Codex session the index lists it
    // too; the record read from its file is kept (it has the project, the
    // last prompt and the branch), so no conversation is listed twice.
    std::unordered_set<std::string> listed;
    for (const WorkItem& item : items) listed.insert(item.session_id);
    std::vector<WorkItem> stored;
    FailureWatch watch;
    for (const RecentSession& row : recent_sessions(*db, static_cast<int64_t>(n)))
      if (!listed.contains(row.session_id)) stored.push_back(index_work_item(row));
    // A list without the index's part would be taken for all there is.
    if (watch.failed()) return std::unexpected(index_read_failure(*watch.first()));
    append(items, std::move(stored));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.ended_at > b.ended_at; });
  if (items.size() > n) items.resize(n);
  for (const WorkItem& item : items) out.push_back(work_item_json(item));
  return out;
}

BodyResult projects(const CommandArgs&, const CommandContext& ctx) {
  ordered_json out = ordered_json::array();
  std::optional<Db> db = ctx.index->open();
  if (!db) return out;
  FailureWatch watch;
  for (const ProjectStat& p : project_stats(*db, kProjectCount))
    out.push_back(ordered_json{{"path", p.project_path},
                               {"name", p.project},
                               {"conversations", p.conversations},
                               {"turns", p.turns},
                               {"minutes", p.minutes},
                               {"started", p.first},
                               {"touched", p.last}});
  return index_read_answer(watch, std::move(out));
}

BodyResult index_stats(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return ordered_json::array({0, 0});
  FailureWatch watch;
  IndexCounts counts = index_counts(*db);
  return index_read_answer(watch, ordered_json::array({counts.sessions, counts.messages}));
}

// The conversations per source, counted in the index rather than over recent
// work, which lists fifty at most. Null when the index cannot be opened: the
// pages then say the counts are not known, not that nothing was found.
BodyResult source_counts(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return nullptr;
  FailureWatch watch;
  ordered_json out = ordered_json::array();
  for (const SourceCount& count : vorn::source_counts(*db))
    out.push_back(ordered_json::array({count.source, count.conversations}));
  return index_read_answer(watch, std::move(out));
}

// A conversation dated further ahead than this has no date that can be told.
constexpr int64_t kDayMs = 86'400'000;

// Every figure the pages show of the index side by side, read at one moment
// (a first pass stores conversations while a page asks), and whether the
// first indexing pass is still under way: the figures then grow, and a page
// says that reading is going on rather than that this is all there is. Null
// when the index cannot be opened.
BodyResult index_totals(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return nullptr;
  FailureWatch watch;
  IndexTotals totals = vorn::index_totals(*db, ctx.clock->now_ms() + kDayMs);
  bool reading = !settings_get(*db, kFirstPassKey).has_value();
  ordered_json sources = ordered_json::array();
  for (const SourceCount& count : totals.sources)
    sources.push_back(ordered_json::array({count.source, count.conversations}));
  auto time = [](std::optional<int64_t> t) { return t ? ordered_json(*t) : ordered_json(nullptr); };
  return index_read_answer(watch, ordered_json{{"conversations", totals.conversations},
                                               {"messages", totals.messages},
                                               {"minutes", totals.minutes},
                                               {"sources", std::move(sources)},
                                               {"earliest", time(totals.earliest)},
                                               {"latest", time(totals.latest)},
                                               {"reading", reading}});
}

// Why the index cannot be used, for the pages to say so: without it the
// other three answer as for a new person (no conversations, 0 remembered),
// and a person told their memory is empty may delete or import it again.
// Null while it opens and can be written.
BodyResult index_problem(const CommandArgs&, const CommandContext& ctx) {
  std::optional<IndexProblem> problem = ctx.index->problem();
  if (!problem) return nullptr;
  return ordered_json{{"text", index_problem_sentence(*problem)}, {"readable", problem->readable}};
}

}  // namespace

void register_recent_work_commands(CommandTable& table) {
  table.add("recent_work", recent_work);
  table.add("projects", projects);
  table.add("index_stats", index_stats);
  table.add("source_counts", source_counts);
  table.add("index_totals", index_totals);
  table.add("index_problem", index_problem);
}

}  // namespace vorn::commands
