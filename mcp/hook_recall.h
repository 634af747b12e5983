// The prompt-submit hook: given the hook's JSON event, finds at most three past
// turns, from any conversation with any assistant, that are about what the
// person just asked (by meaning only), and gives the hook output that adds them
// to the agent's context, quoted, dated and attributed. Nothing qualifies:
// nothing is written. Every failure is silent.
//
// One call per process run; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/sqlite_db.h"

namespace vorn {

inline constexpr size_t kRecallMinWords = 4;
inline constexpr float kRecallSimilarityFloor = 0.55f;
inline constexpr size_t kRecallPassages = 3;

inline constexpr std::string_view kRecallHeader =
    "Vorn recalled this from the person's own past conversations with assistants, found on "
    "their Mac because they are about what they just asked. Quoted, not summarised. Use them "
    "only if they bear on the message, and say so when you rely on one.\n";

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
  std::string passage;
  int64_t ended_at = 0;
  int64_t ord = 0;
};

// The event's prompt ("user_prompt" when present, else "prompt"; it must be a
// string), "cwd" and "session_id"; none when the text is not JSON or has no
// prompt string.
std::optional<HookInput> parse_hook_input(std::string_view text);

// The header and one attributed quote per passage.
std::string recall_text(const std::vector<RecallPassage>& passages);

// {"hookSpecificOutput":{"additionalContext":…,"hookEventName":"UserPromptSubmit"}}
std::string hook_output(std::string_view recall);

}  // namespace vorn
