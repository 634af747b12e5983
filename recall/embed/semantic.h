// Meaning vectors for stored turns: the on-device sentence-embedding model
// (a MiniLM-style encoder in ONNX form, run on the CPU through ONNX Runtime),
// the int8 vectors kept in the index tables `vectors` and `vectored`, and the
// catch-up pass that embeds what changed since the last one.
//
// Semantic search is optional: without the model file or the inference
// library nothing is embedded, nothing fails, and search is by words only.
//
// Thread-safe: load_model may be called from any thread (the first caller
// loads, concurrent callers wait); a loaded model is shared read-only and runs
// need no lock. embed_pass uses the caller's connection on the caller's thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

// Ids per window before [CLS] and [SEP] are added (128 with them).
inline constexpr size_t EMBED_WINDOW_TOKENS = 126;
// At most this many windows of a turn are embedded; later tokens are not.
inline constexpr size_t EMBED_MAX_WINDOWS = 2;
// Turns shorter than this (in characters) get no vector.
inline constexpr size_t EMBED_MIN_TURN_CHARS = 24;
// One catch-up pass stops starting new turns after this long.
inline constexpr int EMBED_PASS_SECONDS = 5;
// Width of the model's output and of every stored vector.
inline constexpr size_t EMBED_DIMS = 384;
// The model file's name, in "embed/" under the program's resources.
inline constexpr const char* EMBED_MODEL_FILE = "minilm-l6-q8.onnx";

// A stored vector: each component of the unit vector times 254, rounded half
// away from zero and clamped to ±127 (so never -128). Stored as the BLOB `vec`.
using EmbeddingVector = std::array<int8_t, EMBED_DIMS>;

// A loaded, ready-to-run model (opaque).
struct EmbeddingModel;
struct EmbeddingModelFree {
  void operator()(EmbeddingModel* m) const;
};
using EmbeddingModelPtr = std::unique_ptr<EmbeddingModel, EmbeddingModelFree>;

// The model file to load, or none:
//   1. $VORN_EMBED_MODEL when set and valid UTF-8, unchanged (not checked);
//   2. <program folder>/../Resources/embed/minilm-l6-q8.onnx if it exists;
//   3. <source tree>/resources/embed/minilm-l6-q8.onnx (a development
//      location fixed by the build) if it exists;
//   none as well when the program's own path cannot be determined.
std::optional<std::string> model_path();

// The process-wide model cell `embedding_model`: filled on the first call from
// model_path() and never replaced; null when there is no model file, the file
// cannot be loaded or the inference library is missing. A failed load is not
// retried (a model added or repaired later is seen after a restart).
const EmbeddingModel* load_model();

// Loads a model from a file, outside the process-wide cell (tests, tools,
// benchmarks). Null on any failure. The engine's optimised form of the model
// is kept in Vorn's data folder ("embed-cache", named after the model file's
// name, size and time and the engine's version) and read from a mapping
// when present, which makes loading several times quicker; it is written the
// first time a model is read from its ONNX file.
EmbeddingModelPtr load_model_from(const std::string& path);

// The same, always from the ONNX file, neither reading nor writing the
// optimised form (tests and benchmarks compare the two).
EmbeddingModelPtr load_model_from_onnx_only(const std::string& path);

// Whether the model was read from the engine's optimised form.
bool model_from_engine_form(const EmbeddingModel& model);

// Runs the model on ids already framed by [CLS] and [SEP]: input_ids, an
// attention mask of ones and token type ids of zeros, each int64 [1, n]. The
// first output must be float [1, n, 384]; its rows are summed (every position
// counts) and the sum scaled to unit length (a zero sum stays zero). None when
// the run fails or the output has another type or shape.
std::optional<std::vector<float>> embed_ids(const EmbeddingModel& model,
                                            std::span<const uint32_t> ids);

// Frames up to EMBED_WINDOW_TOKENS ids as [CLS] ids [SEP] and embeds them
// (longer input is cut to its first EMBED_WINDOW_TOKENS ids).
std::optional<std::vector<float>> embed_window(const EmbeddingModel& model,
                                               std::span<const uint32_t> ids);

// The stored form of a unit vector (components past 384 are ignored, missing
// ones are 0).
EmbeddingVector quantize_embedding(std::span<const float> v);

// Similarity of a query vector with a stored one: the dot product over the
// first min(len(query), len(stored)) components, divided by 254. The products
// are summed in one fixed order (32 interleaved partial sums, then a fixed
// tree), so a search scanning every stored vector and a single comparison
// give the same float for the same pair.
float embedding_similarity(std::span<const float> query, std::span<const int8_t> stored);

// The same for a query and a stored vector of exactly EMBED_DIMS components
// each (shorter ones padded with zeros, which changes no sum): the form a
// scan over many stored vectors calls.
float embedding_similarity_dims(const float* query, const int8_t* stored);

// The similarities of one query with `count` stored vectors laid out back to
// back (EMBED_DIMS bytes each): the floats embedding_similarity_dims gives,
// computed with the widest vector instructions the processor has.
void embedding_similarities(const float* query, const int8_t* stored, size_t count, float* out);

// 64-bit FNV-1a over the text's words (split at Unicode white space), each
// followed by one space byte: texts that differ only in white space share it.
uint64_t turn_digest(std::string_view text);

// The vectors the embedding pass stores for one turn: its first two windows
// of ids, each embedded on its own (a window the model gives nothing for is
// left out and the next one takes its number); none for a turn too short or
// of machine text.
std::vector<EmbeddingVector> embed_turn(const EmbeddingModel& model, std::string_view text);

// What one pass did.
struct EmbedPassStats {
  size_t sessions = 0;     // conversations finished and recorded in `vectored`
  size_t turns = 0;        // turns that got at least one new vector
  size_t windows = 0;      // vectors stored
  bool cut_short = false;  // stopped by the time budget; the next pass goes on
};

struct EmbedPassOptions {
  std::chrono::milliseconds budget{EMBED_PASS_SECONDS * 1000};
  // A monotonic clock in milliseconds; read once at the start and once before
  // each turn. Tests pass their own.
  std::function<int64_t()> clock;
  // Turns written per transaction.
  size_t slice_turns = 16;
};

// One catch-up pass: embeds the turns of every conversation whose stored turns
// changed since its done mark (done_mark.h: `vectored` and the version of its
// rows), newest conversation first,
// until the list is done or the budget has run out (checked before each turn,
// so a pass lasts about the budget plus two model runs).
//
// The model runs outside any transaction; the results are written in short
// transactions of a few turns each, and each one first checks that the
// conversation's turns are still the ones that were embedded. A conversation
// rewritten meanwhile is left for the next pass: it is recorded as done only
// when every vector was written against the turns as they still are. Nothing
// is reported or logged.
EmbedPassStats embed_pass(Db& db, const EmbeddingModel& model,
                          const EmbedPassOptions& options = {});

}  // namespace vorn
