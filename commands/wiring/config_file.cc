#include "commands/wiring/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/clock.h"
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

// A program that rewrites its file in place (open with truncation, then
// write) leaves it empty for an instant, and half written the next. Read
// then as "{}", our entry alone would be renamed over the file, and the other
// program's write would go to the replaced inode: everything it keeps there
// lost; read as a broken file, the person would be asked to fix a file that
// is fine. So a blank file, or one that does not parse, is taken for one
// being written while it was written a moment ago; a blank one counts as one
// with nothing in it only when it is still the same file after a short look
// away.
constexpr int64_t kSettledMs = 3000;
constexpr std::chrono::milliseconds kSecondLook{200};

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::optional<json> parse_config_text(std::string_view text) {
  if (is_blank(text)) return json::object();
  if (text.starts_with(kByteOrderMark)) return std::nullopt;
  return parse_json(text);
}

bool written_a_moment_ago(const FileIdentity& read) {
  return now_ms() - read.modified_ns / 1000000 < kSettledMs;
}

// Whether the file read with identity `read` is still that file after a
// short look away.
bool still_after_a_look(const std::string& path, const FileIdentity& read) {
  std::this_thread::sleep_for(kSecondLook);
  return file_identity(path) == read;
}

// Whether a regular file stands at `path` now: one that could not be opened
// as such a moment ago was being replaced by another writer's rename.
bool regular_file_now(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the person may change the file. The system's access check says so
// for an ordinary user (ACLs and all); the superuser passes it whatever the
// mode says, so for them the owner's write bit decides, whoever the owner
// is: a file made read-only says "leave me as I am" to everyone, and a file
// its owner may write is not read-only because the superuser is not its owner.
bool may_write(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  if (geteuid() != 0) return true;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) != 0;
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

std::expected<void, ConfigRefusal> update_json_file(const std::string& path,
                                                    const JsonEditor& edit) {
  // Writing to the link's target keeps a linked dotfile linked.
  std::optional<std::string> target = resolve_file_link(path);
  if (!target) return std::unexpected(ConfigRefusal::kUnreadable);
  size_t slash = target->rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target->substr(0, slash);

  for (int attempt = 0; attempt < kAttempts; attempt++) {
    // What the file held when read, and which state of it that was: none
    // when nothing was there.
    std::optional<std::string> before;
    FileIdentity read_as;
    std::expected<std::string, ReadProblem> read =
        read_regular_file(*target, kConfigFileCap, &read_as);
    if (read) {
      before = std::move(*read);
    } else if (read.error() == ReadProblem::kNotRegular && regular_file_now(*target)) {
      continue;
    } else if (read.error() != ReadProblem::kMissing) {
      return std::unexpected(ConfigRefusal::kUnreadable);
    }
    bool blank = before && is_blank(*before);
    std::optional<json> document = before ? parse_config_text(*before) : json::object();
    if ((blank || !document) && written_a_moment_ago(read_as))
      return std::unexpected(ConfigRefusal::kInUse);
    if (blank && !still_after_a_look(*target, read_as))
      return std::unexpected(ConfigRefusal::kInUse);
    if (!document) return std::unexpected(ConfigRefusal::kNotJson);

    JsonEdit verdict = edit(*document);
    if (verdict == JsonEdit::kRefuse) return std::unexpected(ConfigRefusal::kWrongShape);
    if (verdict == JsonEdit::kNothing) return {};
    std::string text = json_file_text(*document);
    if (before && *before == text) return {};  // already says exactly this
    if (before && !may_write(*target)) return std::unexpected(ConfigRefusal::kReadOnly);

    if (!make_dirs(folder, 0777)) return std::unexpected(ConfigRefusal::kNotWritten);
    ReplaceOptions options;
    options.new_file_mode = 0600;
    options.still_current = [&] {
      if (!before) return !file_identity(*target);
      // The same text is not enough: a file rewritten in place can read as
      // it did while the other program's write is still under way (emptied,
      // or written again); its inode, size and times tell.
      FileIdentity seen;
      std::expected<std::string, ReadProblem> now = read_regular_file(*target, kConfigFileCap, &seen);
      if (!now || *now != *before || seen != read_as) return false;
      // Comparing took a while: one last look, as close to the rename as it gets.
      return file_identity(*target) == seen;
    };
    switch (replace_file(*target, text, options)) {
      case ReplaceOutcome::kReplaced:
        return {};
      case ReplaceOutcome::kFailed:
        return std::unexpected(ConfigRefusal::kNotWritten);
      case ReplaceOutcome::kHardLinked:
        return std::unexpected(ConfigRefusal::kHardLinked);
      case ReplaceOutcome::kAbandoned:
        break;  // changed meanwhile: start again from what is there now
    }
  }
  return std::unexpected(ConfigRefusal::kKeepsChanging);
}

}  // namespace vorn::commands
