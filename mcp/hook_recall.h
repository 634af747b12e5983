// The prompt-submit hook: given the hook's JSON event, finds at most three past
// turns, from any conversation with any assistant, that are about what the
// person just asked (by meaning only), and gives the hook output that adds them
// to the agent's context, quoted, dated and attributed. Nothing qualifies:
// nothing is written. Every failure is silent.
//
// One call per process run; not thread-safe. The model loads on the calling
// thread while a helper thread reads what the search needs of the index; only
// the conversations it quotes are read whole (for the credentials they hold).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "index/sessions.h"
#include "recall/embed/semantic.h"
#include "recall/outbound/outbound.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/outbound_turns.h"
#include "recall/search/search_hits.h"

namespace vorn {

inline constexpr size_t kRecallMinWords = 4;
inline constexpr float kRecallSimilarityFloor = 0.55f;
inline constexpr size_t kRecallPassages = 3;
inline constexpr float kRecallDuplicateOverlap = 0.8f;
// The most of a hook event read. An event beyond it (a prompt with a large
// file pasted in) gets no context, so that the hook's time and memory stay
// bounded whatever is pasted (the search reads only a prompt's first words).
inline constexpr size_t kHookInputBytes = size_t{1} << 20;

// Linux wording: the machine is "their computer" where the Mac build says
// "their Mac"; the rest is the system's text as it stands.
inline constexpr std::string_view kRecallHeader =
    "Vorn recalled this from the person's own past conversations with assistants, found on "
    "their computer because they are about what they just asked. Quoted, not summarised. Use "
    "them only if they bear on the message, and say so when you rely on one.\n";

struct HookInput {
  std::string prompt;
  std::optional<std::string> cwd;         // the project scope
  std::optional<std::string> session_id;  // the agent's current session
};

// One recalled turn: a search hit without its snippet.
struct RecallPassage {
  std::string session_id;
  std::string source;
  std::string title;
  std::string project;
  std::string project_path;
  std::string role;
  std::string passage;  // credentials already replaced
  int64_t ended_at = 0;
  int64_t ord = 0;
};

// The event's prompt ("user_prompt" when present, else "prompt"; it must be a
// string), "cwd" and "session_id"; none when the text is not JSON or has no
// prompt string.
std::optional<HookInput> parse_hook_input(std::string_view text);

// The header and one attributed quote per passage. The passages come from
// recall_passages with their credentials already replaced; redacting once
// more would take the replacement's own label for a credential.
std::string recall_text(const std::vector<RecallPassage>& passages);

// {"hookSpecificOutput":{"additionalContext":…,"hookEventName":"UserPromptSubmit"}}, the
// context through the outbound gate.
std::string hook_output(std::string_view recall);

// Where the hook gets the model: called once, only when a search is due.
using HookModelSource = const EmbeddingModel* (*)();

// The candidates of one hook call walked in rank order, with the credentials
// of the conversations quoted so far and the word sets of the passages kept
// so far. Each candidate's turn is read alone; a conversation is read whole
// only when one of its turns is quoted (for the credentials it holds).
struct RecallWalk {
  const std::vector<VectorCandidate>* candidates = nullptr;
  std::optional<std::string> current_session;
  size_t next = 0;
  ConversationSecrets secrets;
  std::vector<WordSet> kept;
};

// The next passage of the walk, or none when the candidates are used up.
std::optional<RecallPassage> recall_passages(RecallWalk& walk, Db& db);

// The hook output line (without its line feed) for an event, or none when
// nothing is to be written.
std::optional<std::string> hook_recall(std::string_view input, Db* db, HookModelSource model);

// Where the hook gets the index (kept by the source): called once, only when
// a search is due, on a thread of its own while the model loads on the
// caller's.
using HookIndexSource = Db* (*)();

// hook_recall with the index opened while the model loads.
std::optional<std::string> hook_recall_opening(std::string_view input, HookIndexSource index,
                                               HookModelSource model);

}  // namespace vorn
