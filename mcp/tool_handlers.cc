// The tool handlers: each reads its arguments, calls the shared index and
// recall code with fixed limits and writes one plain text for the agent.
#include <expected>
#include <string>

#include "base/clock.h"
#include "base/text/utf8.h"
#include "index/project_queries.h"
#include "index/turn_reading.h"
#include "index/usage_counts.h"
#include "mcp/tools.h"
#include "recall/handover/team_publish.h"
#include "recall/memory/profile.h"
#include "recall/memory/project_memory.h"
#include "recall/search/outbound_turns.h"

namespace vorn {

namespace {

constexpr int64_t kListProjectsLimit = 25;
constexpr size_t kHowIWorkInstructions = 12;

constexpr std::string_view kRecordedText =
    "Recorded. It will appear in this project's memory under \"Recorded by an assistant\", kept "
    "separate from the person's own words.";

}  // namespace

json list_projects(Db& db, const json&) {
  std::vector<ProjectStat> projects = project_stats(db, kListProjectsLimit);
  if (projects.empty())
    return tool_text(
        "No projects yet. Vorn groups conversations by the folder they happened in, so this "
        "fills up as work is done in an assistant that keeps transcripts on disk.");
  std::string text = "Projects, busiest first:\n\n";
  for (const ProjectStat& p : projects) {
    text += "- " + on_one_line(p.project) + " (" + std::to_string(p.conversations) +
            " conversations, " + std::to_string(p.turns) + " exchanges, about " +
            std::to_string(p.minutes / 60) + "h)\n  " + on_one_line(p.project_path) + "\n";
  }
  return tool_text(text);
}

json get_conversation(Db& db, const json& args) {
  std::optional<std::string> id = string_argument(args, "session_id");
  if (!id) return tool_error("get_conversation needs a session_id.");
  std::string text = conversation_text(session_messages(db, *id));
  if (trim_unicode(text).empty())
    return tool_error("No conversation with id " + *id + ". Ids come from search_history.");
  return tool_text(outbound_document(text, kConversationText));
}

json get_memory(Db& db, const json& args) {
  count_event(db, UsageEvent::memory_taken(/*by_assistant=*/true));
  std::optional<std::string> path = string_argument(args, "project_path");
  if (!path) {
    std::vector<ProjectStat> busiest = project_stats(db, 1);
    if (busiest.empty()) return tool_text("Nothing indexed yet, so there is no memory to read.");
    path = busiest[0].project_path;
  }
  std::optional<ProjectMemory> memory = collect_project_memory(db, *path);
  if (!memory)
    return tool_error("No project at " + *path +
                      ". Call list_projects for the paths Vorn actually knows about.");
  return tool_text(outbound_document(render_project_memory(*memory), kProjectMemoryText));
}

json publish_to_team(Db& db, const json& args) {
  std::optional<std::string> path = string_argument(args, "project_path");
  if (!path) return tool_error("publish_to_team needs a project_path.");
  // The application's share command writes through the same function, so
  // teammates get one file whichever the person used.
  std::expected<PublishedProject, PublishFailure> published =
      publish_project_to_team(db, *path, now_ms());
  if (published)
    return tool_text("Published " + published->project_name + " to the team folder as " +
                     published->file_name + ". Teammates read it from their own Vorn.");
  switch (published.error()) {
    case PublishFailure::kNoTeamFolder:
      return tool_error(
          "No shared folder has been chosen. Pick one in Vorn under How you work, then try "
          "again. Nothing was published.");
    case PublishFailure::kNoProject:
      return tool_error("No project at " + *path + ". Nothing was published.");
    case PublishFailure::kCannotWrite:
      break;
  }
  return tool_error("Could not write to the team folder. Nothing was published.");
}

json how_i_work(Db& db, const json&) {
  // Lines of sessions without a project are grouped under their source, so a
  // sentence said in a project and in a project-less session counts twice.
  // (own_lines_by_project: the statement "SELECT CASE WHEN s.project = ''
  // THEN s.source ELSE s.project END, m.body FROM messages m JOIN sessions s
  // ... WHERE m.role = 'You' ORDER BY s.ended_at DESC LIMIT 4000", read
  // through the turn spans.)
  std::vector<ProfileRow> rows;
  for (GroupedLine& line : own_lines_by_project(db))
    rows.push_back(ProfileRow{std::move(line.group), std::move(line.body)});
  std::vector<StandingInstruction> found =
      extract_standing_instructions(rows, kHowIWorkInstructions);
  if (found.empty())
    return tool_text(
        "Nothing stated often enough yet. Vorn only reports an instruction once it has been "
        "typed in more than one project, so that a one-off task never becomes a standing rule.");
  std::string text =
      "How this person works. Each line is a sentence they typed, with the number of separate "
      "projects they said it in. Nothing here was written by a model.\n\n";
  for (const StandingInstruction& i : found)
    text += "- " + on_one_line(outbound_quote(i.text)) + " (" + std::to_string(i.conversations) +
            "x)\n";
  return tool_text(text);
}

json note_decision(Db& db, const json& args) {
  std::optional<std::string> path = string_argument(args, "project_path");
  std::optional<std::string> text = string_argument(args, "text");
  if (!path || !text) return tool_error("note_decision needs both project_path and text.");
  // list_projects shows a path as the outbound gate lets it out; the note
  // belongs to the project as stored.
  std::optional<std::string> known = known_project_path(db, *path);
  if (!known)
    return tool_error("No project at " + *path +
                      ", so there is nowhere to record that. Call list_projects first.");
  path = std::move(*known);
  {
    // Finished before the insert: a statement left on its row keeps a read
    // transaction open, and the insert could then not wait for the lock.
    Stmt dup = db.prepare("SELECT COUNT(*) FROM noted WHERE project_path = ?1 AND text = ?2");
    dup.bind(1, *path).bind(2, *text);
    if (dup.next() && dup.int64(0) > 0) return tool_text(kRecordedText);
  }
  Stmt ins = db.prepare(
      "INSERT INTO noted (project_path, text, source, recorded_at) VALUES (?1, ?2, ?3, ?4)");
  ins.bind(1, *path).bind(2, *text).bind(3, "an assistant").bind(4, now_ms());
  if (!ins.run()) return tool_error("Could not record that.");
  return tool_text(kRecordedText);
}

}  // namespace vorn
