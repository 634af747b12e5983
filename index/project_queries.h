// The fixed read queries over the index that project memory, the standing
// instructions, the bridge, the workers and the tool server share. They never
// raise: a failing query gives an empty result (zero for counts) and a row
// that cannot be read is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct ProjectStat {
  std::string project_path;
  std::string project;  // the display name of one of its sessions
  int64_t conversations = 0;
  int64_t turns = 0;
  int64_t minutes = 0;
  int64_t first = 0;  // smallest ended_at, Unix ms
  int64_t last = 0;   // largest ended_at, Unix ms
};

struct HandoverRow {
  std::string session_id;
  int64_t made_at = 0;  // Unix seconds
  std::string title;
  std::string source;
  std::string project;
};

struct IndexCounts {
  int64_t sessions = 0;
  int64_t messages = 0;
};

struct OwnLine {
  std::string session_id;
  std::string body;
};

// A line the person typed, with the project it was said in (or the source
// when the conversation has no project).
struct GroupedLine {
  std::string group;
  std::string body;
};

IndexCounts index_counts(Db& db);

// How many conversations the index holds from one source.
struct SourceCount {
  std::string source;
  int64_t conversations = 0;
};

// Every source the index holds conversations from, with their number, most
// first (equal numbers by source id); none when the table cannot be read.
std::vector<SourceCount> source_counts(Db& db);

// What the index holds, read at one moment: the figures a page shows side by
// side never come from two states of the file.
struct IndexTotals {
  int64_t conversations = 0;
  int64_t messages = 0;
  int64_t minutes = 0;  // active minutes of every conversation
  // The earliest end time above 0, and the latest not after the bound the
  // caller gives (a conversation dated ahead has no date that can be told).
  std::optional<int64_t> earliest;
  std::optional<int64_t> latest;
  std::vector<SourceCount> sources;  // as source_counts
};
IndexTotals index_totals(Db& db, int64_t latest_until);

// Busiest projects by turns; the limit applies before agent-sandbox folders
// are dropped, so fewer rows than the limit can come back.
std::vector<ProjectStat> project_stats(Db& db, int64_t limit);

// Up to 12 distinct non-empty titles, the one whose latest session ended last first.
std::vector<std::string> project_titles(Db& db, std::string_view project_path);

// Distinct source ids of the project's sessions, ascending.
std::vector<std::string> project_sources(Db& db, std::string_view project_path);

// What the person typed ("You" turns), newest conversation first, at most 4000.
// Read through the turn spans when they hold every row, else by the
// statement itself: the same lines in the same order either way.
std::vector<OwnLine> own_lines(Db& db);

// What the person typed grouped by project (else source), newest
// conversation first, at most 4000.
std::vector<GroupedLine> own_lines_by_project(Db& db);

// The two above, always by their statements (tests compare).
std::vector<OwnLine> own_lines_literal(Db& db);
std::vector<GroupedLine> own_lines_by_project_literal(Db& db);
// own_lines through the turn spans only; none when the spans cannot be
// trusted to hold every row (tests check the spans serve the usual index).
std::optional<std::vector<OwnLine>> own_lines_by_spans(Db& db);

// The person's lines each as "<label>:\n<body>", the label being the project
// or, when it has none, the source; newest conversation first.
std::vector<std::string> labelled_own_lines(Db& db, int64_t limit);

// The latest handovers with what is known of their sessions.
std::vector<HandoverRow> recent_handovers(Db& db, int64_t limit);

// "/sessions/<name>": an agent sandbox's working folder, not a project.
bool is_sandbox_cwd(std::string_view path);

}  // namespace vorn
