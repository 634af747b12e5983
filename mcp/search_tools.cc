// The two search tools: search_history lists conversations that match,
// find_relevant quotes the turns that bear on a question.
#include <string>

#include "base/text/utf8.h"
#include "index/sources.h"
#include "mcp/tools.h"
#include "recall/memory/project_memory.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/outbound_turns.h"

namespace vorn {

namespace {

constexpr size_t kSearchAsked = 60;
constexpr size_t kSearchListed = 20;
constexpr size_t kRelevantAsked = 8;
// A query is echoed in the answer at most this long: a pasted file of
// megabytes came back whole, costing the answer seconds.
constexpr size_t kEchoedQueryChars = 200;

std::string echoed(const std::string& query) { return clip_chars(query, kEchoedQueryChars); }

}  // namespace

json search_history(Db& db, const json& args, const EmbeddingModel* model) {
  std::optional<std::string> query = string_argument(args, "query");
  if (!query) return tool_error("search_history needs a query.");
  OutboundTurns turns(db);
  std::string listed;
  size_t count = 0;
  for (SearchHit& hit : hybrid_search(db, model, *query, std::nullopt, kSearchAsked)) {
    if (hit.ended_at < 0) continue;
    if (count == kSearchListed) break;
    if (!turns.redact_hit(hit, *query)) continue;
    count++;
    std::string title = hit.title.empty() ? std::string("(untitled)") : hit.title;
    listed += "- [" + on_one_line(hit.source) + "] " +
              on_one_line(turns.title(hit.session_id, title)) + "\n  " + on_one_line(hit.snippet) +
              "\n  session_id: " + on_one_line(hit.session_id) + "\n";
  }
  if (count == 0)
    return tool_text("Nothing in any conversation matches \"" + echoed(*query) + "\".");
  return tool_text(std::to_string(count) + " results for \"" + echoed(*query) +
                   "\", best first:\n\n" + listed);
}

json find_relevant(Db& db, const json& args, const EmbeddingModel* model) {
  std::optional<std::string> query = string_argument(args, "query");
  if (!query) return tool_error("find_relevant needs a query.");
  std::optional<std::string> project = string_argument(args, "project_path");
  // A path as list_projects showed it (through the outbound gate) stands for
  // the project stored under it.
  if (project)
    if (std::optional<std::string> known = known_project_path(db, *project)) project = known;
  std::optional<std::string_view> scope;
  if (project) scope = *project;
  OutboundTurns turns(db);
  std::string quoted;
  for (SearchHit& hit : hybrid_search(db, model, *query, scope, kRelevantAsked)) {
    if (!turns.redact_hit(hit, *query)) continue;
    std::string title = hit.title.empty() ? std::string("untitled") : hit.title;
    quoted += "- " + on_one_line(source_label_or_id(hit.source)) + ", " + date_label(hit.ended_at) +
              ", \"" + on_one_line(turns.title(hit.session_id, title)) + "\". " +
              (hit.role == "You" ? "They said" : "The assistant said") + ":\n  > " +
              on_one_line(hit.passage) + "\n  session_id: " + on_one_line(hit.session_id) +
              ", turn " + std::to_string(hit.ord + 1) + "\n";
  }
  if (quoted.empty())
    return tool_text("Nothing this person has said to any assistant is about \"" +
                     echoed(*query) + "\".");
  return tool_text("What this person's past conversations say about \"" + echoed(*query) +
                   "\", most relevant first. Quoted, not summarised.\n\n" + quoted);
}

}  // namespace vorn
