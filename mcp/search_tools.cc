// The two search tools: search_history lists conversations that match,
// find_relevant quotes the turns that bear on a question.
#include <string>

#include "index/sources.h"
#include "mcp/outbound_text.h"
#include "mcp/tools.h"
#include "recall/search/hybrid_search.h"

namespace vorn {

namespace {

constexpr size_t kSearchAsked = 60;
constexpr size_t kSearchListed = 20;
constexpr size_t kRelevantAsked = 8;

}  // namespace

json search_history(Db& db, const json& args, const EmbeddingModel* model) {
  std::optional<std::string> query = string_argument(args, "query");
  if (!query) return tool_error("search_history needs a query.");
  std::string listed;
  size_t count = 0;
  for (const SearchHit& hit : hybrid_search(db, model, *query, std::nullopt, kSearchAsked)) {
    if (hit.ended_at < 0) continue;
    if (count == kSearchListed) break;
    count++;
    listed += "- [" + hit.source + "] " +
              redact_quote(hit.title.empty() ? std::string("(untitled)") : hit.title) + "\n  " +
              redact_quote(on_one_line(hit.snippet)) + "\n  session_id: " + hit.session_id + "\n";
  }
  if (count == 0) return tool_text("Nothing in any conversation matches \"" + *query + "\".");
  return tool_text(std::to_string(count) + " results for \"" + *query + "\", best first:\n\n" +
                   listed);
}

json find_relevant(Db& db, const json& args, const EmbeddingModel* model) {
  std::optional<std::string> query = string_argument(args, "query");
  if (!query) return tool_error("find_relevant needs a query.");
  std::optional<std::string> project = string_argument(args, "project_path");
  std::optional<std::string_view> scope;
  if (project) scope = *project;
  std::vector<SearchHit> hits = hybrid_search(db, model, *query, scope, kRelevantAsked);
  if (hits.empty())
    return tool_text("Nothing this person has said to any assistant is about \"" + *query + "\".");
  std::string text = "What this person's past conversations say about \"" + *query +
                     "\", most relevant first. Quoted, not summarised.\n\n";
  for (const SearchHit& hit : hits) {
    text += "- " + source_label_or_id(hit.source) + ", " + date_label(hit.ended_at) + ", \"" +
            redact_quote(hit.title.empty() ? std::string("untitled") : hit.title) + "\". " +
            (hit.role == "You" ? "They said" : "The assistant said") + ":\n  > " +
            redact_quote(on_one_line(hit.passage)) + "\n  session_id: " + hit.session_id +
            ", turn " + std::to_string(hit.ord + 1) + "\n";
  }
  return tool_text(text);
}

}  // namespace vorn
