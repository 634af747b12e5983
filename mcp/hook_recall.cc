#include "mcp/hook_recall.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "recall/embed/wordpiece.h"

#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "index/sessions.h"
#include "index/sources.h"
#include "index/turn_reading.h"
#include "index/turns_stamp.h"
#include "mcp/tools.h"
#include "recall/search/outbound_turns.h"
#include "recall/text/machine_text.h"

namespace vorn {

std::optional<HookInput> parse_hook_input(std::string_view text) {
  std::optional<json> v = parse_json(text);
  if (!v || !v->is_object()) return std::nullopt;
  // "user_prompt" wins whenever it is there, even when it is not a string.
  const json* prompt = json_member(*v, "user_prompt");
  if (!prompt) prompt = json_member(*v, "prompt");
  if (!prompt || !prompt->is_string()) return std::nullopt;
  HookInput in;
  in.prompt = prompt->get<std::string>();
  in.cwd = json_string(*v, "cwd");
  in.session_id = json_string(*v, "session_id");
  return in;
}

std::string recall_text(const std::vector<RecallPassage>& passages) {
  std::string text(kRecallHeader);
  for (const RecallPassage& p : passages) {
    text += "\n- " + on_one_line(source_label_or_id(p.source)) + ", " + date_label(p.ended_at) +
            ", " + (p.role == "You" ? "they said" : "the assistant said") + ":\n  \"" +
            on_one_line(p.passage) + "\"\n";
  }
  return text;
}

std::string hook_output(std::string_view recall) {
  // The context goes into the agent's prompt, to its maker's servers.
  json out = {
      {"hookSpecificOutput",
       {{"additionalContext", outbound_quote(recall)}, {"hookEventName", "UserPromptSubmit"}}}};
  return json_dump(out);
}

namespace {

// A passage found, before the credentials of its conversation are replaced.
struct FoundTurn {
  RecallPassage passage;  // everything but `passage`
  int64_t win = 0;
};

// The next candidate that makes a passage, unredacted.
std::optional<FoundTurn> next_turn(RecallWalk& walk, Db& db) {
  const std::vector<VectorCandidate>& candidates = *walk.candidates;
  while (walk.next < candidates.size()) {
    const VectorCandidate& c = candidates[walk.next++];
    if (c.similarity < kRecallSimilarityFloor) continue;
    if (walk.current_session && c.key.session_id == *walk.current_session) continue;
    std::optional<Turn> read = session_turn(db, c.key.session_id, c.key.ord);
    if (!read) continue;
    const Turn& turn = *read;
    if (is_machine_text(turn.body)) continue;
    WordSet words = word_set(turn.body);
    bool repeats = false;
    for (const WordSet& k : walk.kept) repeats = repeats || word_overlap(words, k) >= kRecallDuplicateOverlap;
    if (repeats) continue;
    walk.kept.push_back(std::move(words));

    RecallPassage p;
    Stmt st = db.prepare(
        "SELECT source, title, project, project_path, ended_at FROM sessions WHERE session_id = ?1");
    st.bind(1, c.key.session_id);
    if (!st.next()) continue;
    bool readable = st.column_type(4) == SQLITE_INTEGER;
    for (int col = 0; col < 4; col++) readable = readable && st.column_type(col) == SQLITE_TEXT;
    if (!readable) continue;
    p.session_id = c.key.session_id;
    p.source = st.text(0);
    p.title = st.text(1);
    p.project = st.text(2);
    p.project_path = st.text(3);
    p.ended_at = st.int64(4);
    p.role = turn.role;
    p.ord = c.key.ord;
    return FoundTurn{std::move(p), c.win};
  }
  return std::nullopt;
}

// The passage cut from the turn as get_conversation shows it, credentials
// replaced; none when the turn is gone.
std::optional<RecallPassage> redacted(FoundTurn found, RecallWalk& walk, Db& db) {
  RecallPassage p = std::move(found.passage);
  std::optional<ConversationSecrets::QuotedTurn> turn =
      walk.secrets.quote_turn(db, p.session_id, p.ord);
  if (!turn) return std::nullopt;
  p.passage = passage_window(turn->shown, found.win);
  return p;
}

}  // namespace

std::optional<RecallPassage> recall_passages(RecallWalk& walk, Db& db) {
  while (std::optional<FoundTurn> found = next_turn(walk, db))
    if (std::optional<RecallPassage> p = redacted(std::move(*found), walk, db)) return p;
  return std::nullopt;
}

namespace {

// How much of the project's vectors the hook brings in while the model loads
// (otherwise idle time): all of any project's, as far as the time allows.
constexpr size_t kHookReadAhead = size_t{1} << 30;
constexpr size_t kHookCheckedAhead = 16;

// What the search reads of the index before the query's vector is known,
// kept for the rest of the recall: one read transaction for the whole recall
// (the passages come from the same state of the index as the vectors that
// found them), and the plan of the vector scan. The search reads the
// project's vectors from the shared store (the table when there is no usable
// store) instead of first building its in-memory copy of the whole index,
// which a process that answers one prompt would pay for on every prompt.
struct IndexAhead {
  Db* db = nullptr;
  std::optional<ReadTxn> txn;
  std::shared_ptr<VectorScanPlan> plan;  // declared last: ended before the transaction
};

// Reads into `ahead` what the search needs of the index and of the word
// pieces, then checks the longest conversations in scope until `loaded`.
void read_index_ahead(const HookInput& in, Db& db, const std::atomic<bool>& loaded,
                      IndexAhead& ahead) {
  ahead.db = &db;
  ahead.txn.emplace(db);
  wordpiece_encode(in.prompt, EMBED_WINDOW_TOKENS);  // the word-piece table, built once
  std::optional<std::string_view> scope;
  if (in.cwd) scope = *in.cwd;
  ahead.plan = plan_vector_scan(db, scope, /*include_unscoped=*/true);
  if (!ahead.plan) return;
  read_scan_plan_ahead(*ahead.plan, kHookReadAhead);
  // Reading a turn or the credentials of a conversation alone first checks
  // that its rows are where the index says, which takes as long as the
  // conversation is long: checked for the longest while the model loads (the
  // same state of the index: one transaction), the passages are read without
  // it.
  for (const std::string& id : planned_conversations(*ahead.plan, kHookCheckedAhead)) {
    if (loaded.load(std::memory_order_acquire)) break;
    session_turns_stamp(db, id);
  }
}

// The index opened and read ahead on a thread of its own while the model loads
// on the caller's (loading the inference engine is most of a prompt's time):
// the two fill memory side by side, and in the hook's process the model's
// allocations do not wait for the reader's (see heap_in_large_pages). Once
// the model is loaded, when a search follows, the reader builds the gate's
// patterns (gating the header every answer starts with), which would
// otherwise come between the quotes found and the answer, while the query is
// embedded and compared. Not while the model loads: that is
// mostly first writes to fresh memory, which the building, another thread of
// this process filling memory of its own, slows by more than it takes.
// Without a thread, the index is read before the load.
class IndexReader {
 public:
  IndexReader(const HookInput& in, const std::function<Db*()>& index, IndexAhead& ahead) {
    auto read = [this, &in, &index, &ahead] {
      if (Db* db = index()) read_index_ahead(in, *db, loaded_, ahead);
    };
    try {
      thread_ = std::thread([this, read, &ahead] {
        read();
        std::unique_lock lock(mutex_);
        read_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return loaded_.load(std::memory_order_relaxed); });
        if (!search_ || !ahead.db) return;
        lock.unlock();
        outbound_quote(kRecallHeader);
      });
    } catch (const std::system_error&) {
      read();
      read_ = true;
    }
  }
  ~IndexReader() {
    {
      std::lock_guard lock(mutex_);
      loaded_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  // The model is loaded (or failed to, `m` null): waits until the index is
  // read ahead (the connection is then the caller's), cutting the checks
  // short.
  void model_loaded(const EmbeddingModel* m) {
    std::unique_lock lock(mutex_);
    search_ = m != nullptr;
    loaded_.store(true, std::memory_order_release);
    changed_.notify_all();
    changed_.wait(lock, [this] { return read_; });
  }

 private:
  std::atomic<bool> loaded_{false};  // also read without the lock, by the checks
  std::mutex mutex_;
  std::condition_variable changed_;
  bool read_ = false;
  bool search_ = false;  // whether a search follows (and so the gate is due)
  std::thread thread_;  // declared last: started once the rest is made
};

// The event's prompt if it is one a search is due for.
std::optional<HookInput> searched_input(std::string_view input) {
  std::optional<HookInput> in = parse_hook_input(input);
  if (!in) return std::nullopt;
  // Counting words first spares a short prompt the model load.
  if (count_words(in->prompt, kRecallMinWords) < kRecallMinWords) return std::nullopt;
  return in;
}

std::optional<std::string> recall_with(const HookInput& in, IndexAhead& ahead,
                                       const EmbeddingModel& m) {
  Db& db = *ahead.db;
  std::optional<std::string_view> scope;
  if (in.cwd) scope = *in.cwd;
  std::vector<VectorCandidate> candidates =
      semantic_candidates(db, m, in.prompt, scope, /*include_unscoped=*/true, ahead.plan.get());
  RecallWalk walk;
  walk.candidates = &candidates;
  walk.current_session = in.session_id;
  // The passages first, then the credentials of their conversations, found
  // side by side (each conversation is read whole for them).
  std::vector<FoundTurn> found;
  while (found.size() < kRecallPassages) {
    std::optional<FoundTurn> f = next_turn(walk, db);
    if (!f) break;
    found.push_back(std::move(*f));
  }
  if (found.empty()) return std::nullopt;
  std::vector<std::string> ids;
  std::vector<int64_t> turns;
  for (const FoundTurn& f : found) {
    ids.push_back(f.passage.session_id);
    turns.push_back(f.passage.ord);
  }
  walk.secrets.prepare(db, ids, turns);
  std::vector<RecallPassage> passages;
  for (FoundTurn& f : found)
    if (std::optional<RecallPassage> p = redacted(std::move(f), walk, db))
      passages.push_back(std::move(*p));
  if (passages.empty()) return std::nullopt;
  return hook_output(recall_text(passages));
}

std::optional<std::string> recall_opening(std::string_view input,
                                          const std::function<Db*()>& index,
                                          HookModelSource model) {
  std::optional<HookInput> in = searched_input(input);
  if (!in) return std::nullopt;
  IndexAhead ahead;
  IndexReader reader(*in, index, ahead);
  const EmbeddingModel* m = model();
  reader.model_loaded(m);
  if (!m || !ahead.db) return std::nullopt;
  return recall_with(*in, ahead, *m);
}

}  // namespace

std::optional<std::string> hook_recall(std::string_view input, Db* db, HookModelSource model) {
  if (!db || !model) return std::nullopt;
  return recall_opening(input, [db] { return db; }, model);
}

std::optional<std::string> hook_recall_opening(std::string_view input, HookIndexSource index,
                                               HookModelSource model) {
  if (!index || !model) return std::nullopt;
  // The index is opened while the model loads: the opening is time the load
  // would otherwise wait for.
  return recall_opening(input, index, model);
}

}  // namespace vorn
