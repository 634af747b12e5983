// Messages from the assistant windows' capture script
// (shell/assistants/capture_message.h): a message is accepted only when it is
// strict JSON within the size cap, of the window's own assistant, from a page
// and naming an address on that assistant's site; what is accepted is what
// the message held.
#include <optional>
#include <string_view>

#include "base/json/json_util.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/strict_json.h"
#include "shell/assistants/capture_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  using namespace vorn::shell;
  std::string_view message = fuzz::as_text(data, size);
  std::optional<Conversation> parsed = parse_capture_message(message);
  if (parsed) {
    FUZZ_CHECK(fuzz::is_strict_json(message), "a message that is not strict JSON was read");
    std::optional<json> v = parse_json(message);
    FUZZ_CHECK(v.has_value(), "a message was read that the JSON reader refuses");
    if (v->is_object())
      FUZZ_CHECK(json_string(*v, "text") == parsed->text && json_string(*v, "url") == parsed->url,
                 "the record differs from the message");
  }
  for (const WebAssistant& assistant : builtin_web_assistants()) {
    std::optional<Conversation> accepted = accept_capture_message(message, assistant, parsed ? parsed->url : "");
    if (!accepted) continue;
    FUZZ_CHECK(parsed && accepted->text == parsed->text, "accepted a message that does not read");
    FUZZ_CHECK(accepted->source == assistant.id, "accepted another assistant's page");
    FUZZ_CHECK(is_page_of(assistant, accepted->url), "accepted an address off the assistant's site");
    FUZZ_CHECK(message.size() <= kMaxCaptureMessageBytes, "accepted a message over the cap");
  }
  return 0;
}
