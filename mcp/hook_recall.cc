#include "mcp/hook_recall.h"

#include "index/json_util.h"
#include "index/sources.h"
#include "mcp/outbound_text.h"
#include "mcp/tools.h"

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
    text += "\n- " + source_label_or_id(p.source) + ", " + date_label(p.ended_at) + ", " +
            (p.role == "You" ? "they said" : "the assistant said") + ":\n  \"" +
            on_one_line(p.passage) + "\"\n";
  }
  return text;
}

std::string hook_output(std::string_view recall) {
  json out = {{"hookSpecificOutput",
               {{"additionalContext", recall}, {"hookEventName", "UserPromptSubmit"}}}};
  return json_dump(out);
}

}  // namespace vorn
