// vorn-dev search: the hybrid search over the index of the current HOME, one
// hit per line as a JSON object.
#include <charconv>
#include <cstdio>

#include "base/json/json_util.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_writers.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/reading/existing_index.h"

namespace vorn::dev {
namespace {

constexpr size_t kDefaultLimit = 60;

int run_search(const std::vector<std::string>& args) {
  std::vector<std::string> words = positionals(args, {"--limit"});
  if (words.size() != 1) return fail("usage: vorn-dev search QUERY [--limit N]");
  size_t limit = kDefaultLimit;
  if (has_flag(args, "--limit")) {
    std::string text = flag_value(args, "--limit", "");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || limit == 0)
      return fail("--limit takes a positive whole number, not \"" + text + "\"");
  }
  std::expected<Db, std::string> db = open_existing_index();
  if (!db) return fail(db.error());
  // One query: no snapshot of the whole index for it; the vectors come from
  // the shared store as vorn-mcp's do.
  set_single_search_process(true);
  // Without a model the search is by words only, as everywhere.
  const EmbeddingModel* model = load_model();
  for (const SearchHit& hit : hybrid_search(*db, model, words[0], std::nullopt, limit)) {
    ordered_json line = {{"session_id", hit.session_id},
                         {"source", hit.source},
                         {"title", hit.title},
                         {"project", hit.project},
                         {"project_path", hit.project_path},
                         {"role", hit.role},
                         {"passage", hit.passage},
                         {"ended_at", hit.ended_at},
                         {"ord", hit.ord},
                         {"snippet", hit.snippet}};
    std::printf("%s\n", json_dump(line).c_str());
  }
  // The shared store a search started writing is finished before the
  // process ends (the hits are out already): ended half-way, it would be
  // started again, and read again from the index, by every search after.
  std::fflush(stdout);
  wait_for_store_writes(std::chrono::minutes(2));
  return 0;
}

const bool registered = register_command(
    {"search", "search QUERY [--limit N]",
     "search the index by words (and by meaning when an embedding model loads); print each hit "
     "as one JSON line, best first (--limit: at most N hits, default 60)",
     run_search});

}  // namespace
}  // namespace vorn::dev
