// Export files (capture/exports/export_reader.h): ChatGPT's and Claude's
// conversations.json and the Takeout activity file. What is accepted is
// strict JSON once repaired (bytes that are not UTF-8 and lone surrogate
// escapes read as U+FFFD); parse_export takes the first format that yields a
// conversation, which detect_export_format names; each format's stream of
// the repaired text gives the same conversations; every conversation has
// turns, of "You" and "Assistant", and its format's source.
#include <optional>
#include <string>
#include <vector>

#include "base/json/lossy_json.h"
#include "base/text/utf8.h"
#include "capture/exports/export_reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/strict_json.h"

namespace {

bool same(const vorn::ImportedConversation& a, const vorn::ImportedConversation& b) {
  return a.id == b.id && a.title == b.title && a.turns == b.turns && a.source == b.source &&
         a.ended_at == b.ended_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view text = fuzz::as_text(data, size);
  auto parsed = parse_export(text);
  std::optional<ExportFormat> detected = detect_export_format(text);
  FUZZ_CHECK(parsed.has_value() == detected.has_value(), "parse_export and detect_export_format disagree");
  if (!parsed) {
    FUZZ_CHECK(parsed.error() == kNotAnExportMessage, "an unexpected error text");
    return 0;
  }
  std::optional<std::string> fixed = repair_json_text(text);
  if (fixed) text = *fixed;
  FUZZ_CHECK(fuzz::is_strict_json(text), "an export that is not strict JSON was read");
  FUZZ_CHECK(!parsed->empty(), "an export read without any conversation");
  // The formats tried before the one taken yield nothing.
  for (ExportFormat f : {ExportFormat::kClaude, ExportFormat::kChatGpt, ExportFormat::kTakeout}) {
    std::vector<ImportedConversation> streamed;
    bool ok = read_export(text, f, [&](ImportedConversation&& c) { streamed.push_back(std::move(c)); });
    if (f == *detected) {
      FUZZ_CHECK(ok && streamed.size() == parsed->size(), "the stream and parse_export count differently");
      for (size_t i = 0; i < streamed.size(); i++)
        FUZZ_CHECK(same(streamed[i], (*parsed)[i]), "the stream and parse_export read differently");
      break;
    }
    FUZZ_CHECK(!ok || streamed.empty(), "an earlier format would have yielded conversations");
  }
  const char* source = *detected == ExportFormat::kClaude    ? "claude-web"
                       : *detected == ExportFormat::kChatGpt ? "chatgpt"
                                                             : "gemini";
  for (const ImportedConversation& c : *parsed) {
    FUZZ_CHECK(!c.turns.empty(), "a conversation without turns");
    FUZZ_CHECK(c.source == source, "a conversation of another format's source");
    FUZZ_CHECK(is_valid_utf8(c.id) && is_valid_utf8(c.title), "id or title is not UTF-8");
    for (const Turn& t : c.turns) {
      FUZZ_CHECK(t.role == "You" || t.role == "Assistant", "a turn of an unknown speaker");
      FUZZ_CHECK(is_valid_utf8(t.body), "a turn that is not UTF-8");
    }
  }
  return 0;
}
