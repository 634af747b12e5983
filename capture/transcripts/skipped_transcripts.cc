#include "capture/transcripts/skipped_transcripts.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "base/folders.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/indexing_pass.h"
#include "capture/transcripts/transcript_file.h"

namespace vorn {

namespace {

// A regular file that opens for reading (without waiting on a pipe).
bool can_open(const std::string& path) {
  if (!is_regular_file(path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Sorts one file the pass did not list: a digest (none when it could not be
// read or gave nothing) and whether that gave something to list it by.
template <typename Digest>
void count_file(const std::string& path, uint64_t size, Digest digest, SkippedTranscripts& out) {
  if (size > kTranscriptMaxBytes) {
    out.over_cap++;
  } else if (!can_open(path)) {
    out.unreadable++;
  } else if (std::optional<bool> listable = digest(); !listable || !*listable) {
    // A file that opens but gives no digest holds nothing to list it by.
    out.nothing_to_list++;
  } else {
    out.beyond_limit++;
  }
}

}  // namespace

SkippedTranscripts count_skipped_transcripts(const std::set<std::string>& listed) {
  SkippedTranscripts out;
  for (const TranscriptRoot& folder : project_folders(claude_transcript_roots())) {
    for (const std::string& name : list_folder(folder.folder)) {
      if (file_extension(name) != "jsonl" || listed.contains(file_stem(name))) continue;
      std::string path = join_path(folder.folder, name);
      std::optional<FileInfo> fi = file_info(path, true);
      count_file(path, fi ? fi->size : 0, [&]() -> std::optional<bool> {
        std::optional<WorkItem> item = digest_transcript(path, folder.source);
        if (!item) return std::nullopt;
        return !item->title.empty() || !item->last_prompt.empty();
      }, out);
    }
  }
  if (std::optional<std::string> root = codex_sessions_root()) {
    std::vector<CodexFile> files;
    collect_codex_files(*root, 0, files);
    for (const CodexFile& f : files) {
      if (listed.contains(file_stem(f.path.substr(f.path.rfind('/') + 1)))) continue;
      std::optional<FileInfo> fi = file_info(f.path, true);
      count_file(f.path, fi ? fi->size : 0, [&]() -> std::optional<bool> {
        if (!digest_codex_session(f.path, f.mtime_ms)) return std::nullopt;
        return true;
      }, out);
    }
  }
  return out;
}

std::string describe_skipped(const SkippedTranscripts& s) {
  std::string out;
  auto add = [&](size_t n, const std::string& what) {
    if (n == 0) return;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + what;
  };
  add(s.over_cap, "over the " + std::to_string(kTranscriptMaxBytes >> 20) + " MiB cap");
  add(s.unreadable, "unreadable");
  add(s.nothing_to_list, "without a title, last-prompt line or prompt");
  add(s.beyond_limit, "older than the newest " + std::to_string(kPassItemsPerReader) + " of their kind");
  return out;
}

}  // namespace vorn
