// Codex sessions (capture/transcripts/codex_sessions.h): any bytes as a
// session file under ~/.codex/sessions. A digest exists only with a prompt
// of the person, its texts are UTF-8 and short, its times ordered; the
// session's text is UTF-8, each block under a speaker.
#include <optional>
#include <string>

#include "base/text/utf8.h"
#include "capture/transcripts/codex_sessions.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kSession = "rollout-2025-01-02T03-04-05-6c1f5e2f-6d4c-559d-432a-8f1f0e7a1122";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  static const std::string folder = fuzz::fuzz_home() + "/.codex/sessions/2025/01/02";
  const std::string path = folder + "/" + kSession + ".jsonl";
  fuzz::write_file(path, fuzz::as_text(data, size));

  if (std::optional<WorkItem> item = digest_codex_session(path, 1735787045000)) {
    FUZZ_CHECK(item->session_id == kSession && item->source == "codex", "the digest names another session");
    FUZZ_CHECK(item->turns >= 1, "a digest without a prompt");
    for (const std::string* s : {&item->title, &item->last_prompt, &item->project, &item->project_name})
      FUZZ_CHECK(is_valid_utf8(*s), "a digest text that is not UTF-8");
    FUZZ_CHECK(char_count(item->title) <= 91 && char_count(item->last_prompt) <= 161,
               "a title or last prompt over its length");
    FUZZ_CHECK(item->started_at == 0 || item->started_at <= item->ended_at, "a session that ends before it starts");
    FUZZ_CHECK(item->active_minutes >= 0, "negative minutes");
  }
  if (std::optional<std::string> text = read_codex_session(kSession)) {
    FUZZ_CHECK(is_valid_utf8(*text), "the session's text is not UTF-8");
    FUZZ_CHECK(text->starts_with("You:\n") || text->starts_with("Assistant:\n"), "text under no speaker");
  }
  return 0;
}
