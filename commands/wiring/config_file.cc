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
// write) leaves it empty for an instant. Read then as "{}", our entry alone
// would be renamed over the file, and the other program's write would go to
// the replaced inode: everything it keeps there lost. So an empty (or blank)
// file counts as one with nothing in it only when nothing has changed it for
// a while, and it is still the same file after a short look away.
constexpr int64_t kSettledBlankMs = 3000;
constexpr std::chrono::milliseconds kBlankSecondLook{200};

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::optional<json> parse_config_text(std::string_view text) {
  if (is_blank(text)) return json::object();
  if (text.starts_with(kByteOrderMark)) return std::nullopt;
  return parse_json(text);
}

// Whether the blank file read with identity `read` has been left so.
bool settled_blank(const std::string& path, const FileIdentity& read) {
  if (now_ms() - read.modified_ns / 1000000 < kSettledBlankMs) return false;
  std::this_thread::sleep_for(kBlankSecondLook);
  return file_identity(path) == read;
}

// Whether the person may change the file. The system's access check says so
// for an ordinary user (ACLs and all); the superuser passes it whatever the
// mode says, so for them the mode's write bit of the class they fall in
// decides: a file made read-only says "leave me as I am" to everyone.
bool may_write(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  if (geteuid() != 0) return true;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_uid == 0) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == getegid() || group_member(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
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
    // What the file held when read, and which state of it that was: none
    // when nothing was there.
    std::optional<std::string> before;
    FileIdentity read_as;
    std::expected<std::string, ReadProblem> read =
        read_regular_file(*target, kConfigFileCap, &read_as);
    if (read)
      before = std::move(*read);
    else if (read.error() != ReadProblem::kMissing)
      return false;
    if (before && is_blank(*before) && !settled_blank(*target, read_as)) return false;
    std::optional<json> document = before ? parse_config_text(*before) : json::object();
    if (!document) return false;

    JsonEdit verdict = edit(*document);
    if (verdict == JsonEdit::kRefuse) return false;
    if (verdict == JsonEdit::kNothing) return true;
    std::string text = json_file_text(*document);
    if (before && *before == text) return true;  // already says exactly this
    if (before && !may_write(*target)) return false;

    if (!make_dirs(folder, 0777)) return false;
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
