#include "commands/wiring/config_file.h"

#include "base/files/folders.h"
#include "base/files/whole_file.h"
#include "base/text/utf8.h"

namespace vorn::commands {

namespace {

// Tries before giving up on a file another program keeps rewriting. Each try
// is one read, one write and one flush: a writer that gets in between every
// one of them is rewriting the file non-stop.
constexpr int kAttempts = 20;

// A byte-order mark is not JSON (the programs that read these files refuse
// it), even though the JSON reader would skip it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<json> parse_config_text(std::string_view text) {
  if (trim_unicode(text).empty()) return json::object();
  if (text.starts_with(kByteOrderMark)) return std::nullopt;
  return parse_json(text);
}

}  // namespace

std::optional<json> read_json_file(const std::string& path) {
  std::optional<std::string> target = resolve_file_link(path);
  if (!target) return std::nullopt;
  std::expected<std::string, ReadProblem> text = read_regular_file(*target, kConfigFileCap);
  if (!text) {
    if (text.error() == ReadProblem::kMissing) return json::object();
    return std::nullopt;
  }
  return parse_config_text(*text);
}

std::string json_file_text(const json& document) { return json_dump_pretty(document) + "\n"; }

bool update_json_file(const std::string& path, const JsonEditor& edit) {
  // Writing to the link's target keeps a linked dotfile linked.
  std::optional<std::string> target = resolve_file_link(path);
  if (!target) return false;
  size_t slash = target->rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target->substr(0, slash);

  for (int attempt = 0; attempt < kAttempts; attempt++) {
    // What the file held when read: none when nothing was there.
    std::optional<std::string> before;
    std::expected<std::string, ReadProblem> read = read_regular_file(*target, kConfigFileCap);
    if (read)
      before = std::move(*read);
    else if (read.error() != ReadProblem::kMissing)
      return false;
    std::optional<json> document = before ? parse_config_text(*before) : json::object();
    if (!document) return false;

    JsonEdit verdict = edit(*document);
    if (verdict == JsonEdit::kRefuse) return false;
    if (verdict == JsonEdit::kNothing) return true;
    std::string text = json_file_text(*document);
    if (before && *before == text) return true;  // already says exactly this

    if (!make_dirs(folder, 0777)) return false;
    ReplaceOptions options;
    options.new_file_mode = 0600;
    options.still_current = [&] {
      if (!before) return !file_identity(*target);
      FileIdentity seen;
      std::expected<std::string, ReadProblem> now = read_regular_file(*target, kConfigFileCap, &seen);
      if (!now || *now != *before) return false;
      // Comparing took a while: one last look, as close to the rename as it gets.
      return file_identity(*target) == seen;
    };
    switch (replace_file(*target, text, options)) {
      case ReplaceOutcome::kReplaced:
        return true;
      case ReplaceOutcome::kFailed:
        return false;
      case ReplaceOutcome::kAbandoned:
        break;  // changed meanwhile: start again from what is there now
    }
  }
  return false;
}

}  // namespace vorn::commands
