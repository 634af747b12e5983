#include "mcp/hook_recall.h"

#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "index/sources.h"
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

std::optional<RecallPassage> recall_passages(RecallWalk& walk, Db& db) {
  const std::vector<VectorCandidate>& candidates = *walk.candidates;
  while (walk.next < candidates.size()) {
    const VectorCandidate& c = candidates[walk.next++];
    if (c.similarity < kRecallSimilarityFloor) continue;
    if (walk.current_session && c.key.session_id == *walk.current_session) continue;
    auto cached = walk.turns.find(c.key.session_id);
    if (cached == walk.turns.end())
      cached = walk.turns.emplace(c.key.session_id, session_messages(db, c.key.session_id)).first;
    const std::vector<Turn>& turns = cached->second;
    if (c.key.ord < 0 || static_cast<size_t>(c.key.ord) >= turns.size()) continue;
    const Turn& turn = turns[static_cast<size_t>(c.key.ord)];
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
    // Cut from the turn as get_conversation shows it, credentials replaced.
    auto known = walk.secrets.find(c.key.session_id);
    if (known == walk.secrets.end())
      known = walk.secrets.emplace(c.key.session_id, find_secrets(conversation_text(turns))).first;
    p.passage = passage_window(outbound_quote(turn.body, known->second), c.win);
    p.ord = c.key.ord;
    return p;
  }
  return std::nullopt;
}

std::optional<std::string> hook_recall(std::string_view input, Db* db, HookModelSource model) {
  std::optional<HookInput> in = parse_hook_input(input);
  if (!in || !db || !model) return std::nullopt;
  // Counting words first spares a short prompt the model load.
  if (count_words(in->prompt, kRecallMinWords) < kRecallMinWords) return std::nullopt;
  const EmbeddingModel* m = model();
  if (!m) return std::nullopt;
  std::optional<std::string_view> scope;
  if (in->cwd) scope = *in->cwd;
  // One read transaction for the whole recall: the passages come from the same
  // state of the index as the vectors that found them, and the search reads
  // the project's vectors from the shared store (the table when there is no
  // usable store) instead of first building its in-memory copy of the whole
  // index, which a process that answers one prompt would pay for on every
  // prompt.
  ReadTxn txn(*db);
  std::vector<VectorCandidate> candidates =
      semantic_candidates(*db, *m, in->prompt, scope, /*include_unscoped=*/true);
  RecallWalk walk;
  walk.candidates = &candidates;
  walk.current_session = in->session_id;
  std::vector<RecallPassage> passages;
  while (passages.size() < kRecallPassages) {
    std::optional<RecallPassage> p = recall_passages(walk, *db);
    if (!p) break;
    passages.push_back(std::move(*p));
  }
  if (passages.empty()) return std::nullopt;
  return hook_output(recall_text(passages));
}

}  // namespace vorn
