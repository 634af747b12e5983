// vorn-dev embed: one embedding catch-up pass over the index of the current HOME.
#include <chrono>
#include <cstdio>

#include "index/index_db.h"
#include "recall/embed/onnx_runtime.h"
#include "recall/embed/semantic.h"
#include "recall/search/secrets_pass.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_making.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

int run_embed(const std::vector<std::string>&) {
  std::optional<Db> db = open_index();
  if (!db) return fail("no index: cannot open or create it under the current HOME");
  // As the application's monitor does before its embedding pass, with or
  // without a model.
  auto start = std::chrono::steady_clock::now();
  SecretsPassStats recorded = record_secrets_pass(*db);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("recorded: %zu\nrecorded_whole: %zu\nrecorded_bytes: %zu\nrecorded_cut_short: %s\n"
              "recorded_seconds: %.3f\n",
              recorded.recorded, recorded.whole, recorded.bytes, recorded.cut_short ? "yes" : "no",
              seconds);
  const EmbeddingModel* model = load_model();
  if (!model) {
    // Not an error: without a model search is by words only.
    std::optional<std::string> path = model_path();
    if (!path)
      std::printf("no embedding model: VORN_EMBED_MODEL is not set and no %s was found\n",
                  EMBED_MODEL_FILE);
    else if (!onnx_runtime_load())
      std::printf("no embedding model: the ONNX Runtime library (%s) cannot be opened\n",
                  ONNX_RUNTIME_LIBRARY);
    else
      std::printf("no embedding model: %s cannot be loaded\n", path->c_str());
    std::printf("turns: 0\nwindows: 0\n");
    return 0;
  }
  start = std::chrono::steady_clock::now();
  EmbedPassStats stats = embed_pass(*db, *model);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("turns: %zu\nwindows: %zu\nsessions: %zu\ncut_short: %s\nseconds: %.3f\n",
              stats.turns, stats.windows, stats.sessions, stats.cut_short ? "yes" : "no", seconds);
  // As the application's monitor does after its passes: the stores a search
  // reads are made here rather than by the next search.
  start = std::chrono::steady_clock::now();
  bool stores = make_search_stores(sqlite3_db_filename(db->get(), "main"));
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("stores: %s\nstores_seconds: %.3f\n", stores ? "made" : "not made", seconds);
  return 0;
}

const bool registered = register_command(
    {"embed", "embed",
     "record the credentials of the conversations that changed, run one embedding catch-up "
     "pass and make the stores a search reads; print what was recorded, the turns and windows "
     "embedded and the times",
     run_embed});

}  // namespace
}  // namespace vorn::dev
