// `search_conversations`: hybrid search over every stored conversation, as
// the Home window's Search tab shows it.
#include <algorithm>

#include "commands/router/index_reading.h"
#include "commands/work/work_commands.h"
#include "recall/embed/semantic.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/outbound_turns.h"

namespace vorn::commands {

namespace {

// No answer holds more hits, whatever the caller asks for.
constexpr uint64_t kHitCap = 100;
// The search is always asked for at least this many candidates.
constexpr uint64_t kCandidateFloor = 60;

ordered_json no_hits() { return ordered_json::array({ordered_json::array(), 0}); }

BodyResult search_conversations(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return no_hits();
  FailureWatch watch;
  size_t wanted = std::min(args.count("limit"), kHitCap);
  size_t candidates = std::max<size_t>(wanted, kCandidateFloor);
  // The process-wide model: the first user loads it, every later search shares it.
  const EmbeddingModel* model = load_model();
  std::vector<SearchHit> found =
      hybrid_search(*db, model, args.string("query"), std::nullopt, candidates);
  // Snippets are cut from each turn as it leaves (an excerpt of the stored
  // turn may split a credential with its marks, where the answer's gate
  // would no longer know it).
  OutboundTurns turns(*db);
  ordered_json hits = ordered_json::array();
  for (size_t i = 0; i < found.size() && hits.size() < wanted; i++) {
    SearchHit& h = found[i];
    if (!turns.redact_hit(h, args.string("query"))) continue;
    hits.push_back(ordered_json{{"sessionId", h.session_id},
                                {"source", h.source},
                                {"title", turns.title(h.session_id, h.title)},
                                {"project", h.project},
                                {"endedAt", h.ended_at},
                                {"snippet", h.snippet}});
  }
  // A search that could not read the full-text tables found nothing only
  // because it could not look.
  return index_read_answer(watch, ordered_json::array({std::move(hits), 0}));
}

}  // namespace

void register_search_command(CommandTable& table) {
  table.add("search_conversations", search_conversations);
}

}  // namespace vorn::commands
