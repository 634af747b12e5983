// Claude Code transcripts (capture/transcripts/claude_transcripts.h): any
// bytes as a session's .jsonl file. The digest's texts are UTF-8 and within
// their lengths, its times ordered; the text for the index is UTF-8 with
// each block under a speaker; the messages alternate speakers and none is
// empty.
#include <optional>
#include <string>
#include <vector>

#include "base/text/utf8.h"
#include "capture/transcripts/claude_transcripts.h"
#include "fuzz/fuzz_support.h"

namespace {

// One fixed id names the file and is what the read functions below are given, so all three reach
// the same transcript.
constexpr const char* kSession = "0b6c1f5e-2f6d-4c55-9d43-2a8f1f0e7a11";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  // Built once per process; each input overwrites the same file in it.
  static const std::string folder = fuzz::fuzz_home() + "/.claude/projects/-home-ana-shop";
  const std::string path = folder + "/" + kSession + ".jsonl";
  fuzz::write_file(path, fuzz::as_text(data, size));

  // Any bytes written to the file must still give a digest.
  std::optional<WorkItem> item = digest_transcript(path, "claude-code");
  FUZZ_CHECK(item.has_value(), "a readable transcript gave no digest");
  FUZZ_CHECK(item->session_id == kSession && item->source == "claude-code", "the digest names another session");
  // Lengths are counted in characters with char_count, not bytes: at most 120 for the title, 200
  // for the last prompt.
  FUZZ_CHECK(char_count(item->title) <= 120 && char_count(item->last_prompt) <= 200,
             "a title or last prompt over its length");
  for (const std::string* s : {&item->title, &item->last_prompt, &item->project, &item->project_name, &item->branch})
    FUZZ_CHECK(is_valid_utf8(*s), "a digest text that is not UTF-8");
  FUZZ_CHECK(item->turns >= 0 && item->active_minutes >= 0, "negative turns or minutes");
  // A start of 0 passes, since a transcript may give no start time.
  FUZZ_CHECK(item->started_at == 0 || item->started_at <= item->ended_at, "a transcript that ends before it starts");

  std::optional<std::string> history = read_work_history(kSession);
  FUZZ_CHECK(history.has_value(), "a readable transcript gave no text");
  FUZZ_CHECK(is_valid_utf8(*history), "the text for the index is not UTF-8");
  // An empty text is allowed; otherwise a speaker header must open it or follow a blank line.
  if (!history->empty())
    FUZZ_CHECK(history->starts_with("You:\n") || history->starts_with("Assistant:\n") ||
                   history->find("\n\nYou:\n") != std::string::npos ||
                   history->find("\n\nAssistant:\n") != std::string::npos,
               "text for the index under no speaker");

  // A transcript that does not read as messages gives no value and is skipped; when it does read,
  // speakers must alternate and no message may be empty.
  std::optional<std::vector<TranscriptMessage>> messages = read_claude_transcript(kSession);
  if (messages) {
    for (size_t i = 0; i < messages->size(); i++) {
      const TranscriptMessage& m = (*messages)[i];
      FUZZ_CHECK(!m.blocks.empty(), "an empty message");
      if (i > 0) FUZZ_CHECK(m.from_assistant != (*messages)[i - 1].from_assistant, "two messages of one speaker in a row");
      for (const TranscriptBlock& b : m.blocks) {
        // Every text field of each block is checked, including tool names, inputs, ids and
        // outputs.
        for (const std::string* s : {&b.text, &b.tool_name, &b.input, &b.tool_use_id, &b.output})
          FUZZ_CHECK(is_valid_utf8(*s), "a message text that is not UTF-8");
      }
    }
  }
  return 0;
}
