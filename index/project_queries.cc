#include "index/project_queries.h"

namespace vorn {

namespace {
int64_t count_of(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  if (!st.next()) return 0;
  return st.int64(0);
}
}  // namespace

IndexCounts index_counts(Db& db) {
  // The full-text table keeps one row of document sizes per message in a
  // plain table of its own: counting those reads a small B-tree, where
  // counting the messages themselves reads every stored text (a quarter of a
  // second at 200,000 turns, and the pill asks every few seconds).
  return IndexCounts{count_of(db, "SELECT COUNT(*) FROM sessions"),
                     count_of(db, "SELECT COUNT(*) FROM messages_docsize")};
}

bool is_sandbox_cwd(std::string_view path) {
  constexpr std::string_view kPrefix = "/sessions/";
  if (!path.starts_with(kPrefix)) return false;
  return path.substr(kPrefix.size()).find('/') == std::string_view::npos;
}

std::vector<ProjectStat> project_stats(Db& db, int64_t limit) {
  std::vector<ProjectStat> out;
  Stmt st = db.prepare(
      "SELECT s.project_path, s.project, COUNT(*), SUM(s.turns), SUM(s.active_minutes), "
      "MIN(s.ended_at), MAX(s.ended_at) "
      "FROM sessions s "
      "WHERE s.project_path <> '' "
      "GROUP BY s.project_path "
      "ORDER BY SUM(s.turns) DESC "
      "LIMIT ?1");
  st.bind(1, limit);
  while (st.next()) {
    ProjectStat p;
    p.project_path = st.text(0);
    if (is_sandbox_cwd(p.project_path)) continue;
    p.project = st.text(1);
    p.conversations = st.int64(2);
    p.turns = st.int64(3);  // NULL reads as 0
    p.minutes = st.int64(4);
    p.first = st.int64(5);
    p.last = st.int64(6);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> project_titles(Db& db, std::string_view project_path) {
  std::vector<std::string> out;
  Stmt st = db.prepare(
      "SELECT title, MAX(ended_at) AS last FROM sessions "
      "WHERE project_path = ?1 AND title <> '' "
      "GROUP BY title ORDER BY last DESC LIMIT ?2");
  st.bind(1, project_path).bind(2, 12);
  while (st.next()) out.push_back(st.text(0));
  return out;
}

std::vector<std::string> project_sources(Db& db, std::string_view project_path) {
  std::vector<std::string> out;
  Stmt st =
      db.prepare("SELECT DISTINCT source FROM sessions WHERE project_path = ?1 ORDER BY source");
  st.bind(1, project_path);
  while (st.next()) out.push_back(st.text(0));
  return out;
}

std::vector<OwnLine> own_lines(Db& db) {
  std::vector<OwnLine> out;
  Stmt st = db.prepare(
      "SELECT m.session_id, m.body "
      "FROM messages m "
      "JOIN sessions s ON s.session_id = m.session_id "
      "WHERE m.role = 'You' "
      "ORDER BY s.ended_at DESC "
      "LIMIT ?1");
  st.bind(1, 4000);
  while (st.next()) out.push_back(OwnLine{st.text(0), st.text(1)});
  return out;
}

namespace {

// The person's lines with their project, or their source when the
// conversation has no project; newest conversation first.
std::vector<GroupedLine> grouped_own_lines(Db& db, int64_t limit) {
  std::vector<GroupedLine> out;
  Stmt st = db.prepare(
      "SELECT CASE WHEN s.project = '' THEN s.source ELSE s.project END, m.body "
      "FROM messages m "
      "JOIN sessions s ON s.session_id = m.session_id "
      "WHERE m.role = 'You' "
      "ORDER BY s.ended_at DESC "
      "LIMIT ?1");
  st.bind(1, limit);
  while (st.next()) out.push_back(GroupedLine{st.text(0), st.text(1)});
  return out;
}

}  // namespace

std::vector<GroupedLine> own_lines_by_project(Db& db) { return grouped_own_lines(db, 4000); }

std::vector<std::string> labelled_own_lines(Db& db, int64_t limit) {
  std::vector<std::string> out;
  for (const GroupedLine& line : grouped_own_lines(db, limit)) out.push_back(line.group + ":\n" + line.body);
  return out;
}

std::vector<HandoverRow> recent_handovers(Db& db, int64_t limit) {
  std::vector<HandoverRow> out;
  Stmt st = db.prepare(
      "SELECT h.session_id, h.made_at, "
      "COALESCE(s.title, ''), COALESCE(s.source, ''), COALESCE(s.project, '') "
      "FROM handovers h "
      "LEFT JOIN sessions s ON s.session_id = h.session_id "
      "ORDER BY h.made_at DESC "
      "LIMIT ?1");
  st.bind(1, limit);
  while (st.next())
    out.push_back(HandoverRow{st.text(0), st.int64(1), st.text(2), st.text(3), st.text(4)});
  return out;
}

}  // namespace vorn
