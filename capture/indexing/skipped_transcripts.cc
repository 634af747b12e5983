#include "capture/indexing/skipped_transcripts.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "base/files/folders.h"
#include "base/text/utf8.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/transcript_digest.h"
#include "capture/transcripts/transcript_file.h"

namespace vorn {

namespace {

// A file the pass did not list, as found in its folder (links followed).
struct Unlisted {
  std::string path;
  int64_t mtime_ms = 0;
  uint64_t size = 0;
  bool regular = false;
  std::string stamp = {};
};

Unlisted unlisted(std::string path) {
  std::optional<FileInfo> fi = file_info(path, true);
  if (!fi) return Unlisted{std::move(path)};
  return Unlisted{std::move(path), fi->mtime_ms, fi->size, fi->is_regular,
                  file_stamp(*fi, unix_now_ns())};
}

// A regular file that opens for reading (without waiting on a pipe).
bool can_open(const Unlisted& file) {
  if (!file.regular) return false;
  int fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Sorts the files the pass did not list: those that do not open by
// themselves, the rest by what `judge` says of each (asked once,
// for all of them in order): none when it could not be read or gave nothing,
// else whether what it gave is something to list the file by.
template <typename Judge>
void count_files(const std::vector<Unlisted>& files, Judge judge, SkippedTranscripts& out) {
  std::vector<size_t> readable;
  for (size_t i = 0; i < files.size(); i++) {
    if (!can_open(files[i]))
      out.unreadable++;
    else
      readable.push_back(i);
  }
  for (const std::optional<bool>& listable : judge(readable)) {
    // A file that opens but gives no digest holds nothing to list it by.
    if (!listable || !*listable)
      out.nothing_to_list++;
    else
      out.arrived_later++;
  }
}

}  // namespace

SkippedTranscripts count_skipped_transcripts(const std::set<std::string>& listed, Db* index) {
  SkippedTranscripts out;
  // A transcript that has not moved since a listing digested it is judged by
  // that digest (a home with thousands of old transcripts would otherwise be
  // read in full at every pass); only the others are read.
  std::optional<DigestStatements> digests;
  std::optional<ReadTxn> lookups;  // one lock for them all
  if (index) {
    digests.emplace(*index);
    lookups.emplace(*index);
  }
  for (const TranscriptRoot& folder : project_folders(claude_transcript_roots())) {
    std::vector<Unlisted> files;
    for (const std::string& name : list_folder(folder.folder)) {
      if (file_extension(name) != "jsonl" || listed.contains(file_stem(name))) continue;
      files.push_back(unlisted(join_path(folder.folder, name)));
    }
    count_files(files, [&](const std::vector<size_t>& readable) {
      std::vector<std::optional<bool>> judged;
      for (size_t i : readable) {
        const Unlisted& f = files[i];
        std::optional<WorkItem> item;
        if (digests)
          item = digests->lookup(sanitize_utf8(f.path), f.mtime_ms, static_cast<int64_t>(f.size),
                                 claude_digest_stamp(f.stamp));
        if (!item) item = digest_transcript(f.path, folder.source);
        if (!item)
          judged.push_back(std::nullopt);
        else
          judged.push_back(!item->title.empty() || !item->last_prompt.empty());
      }
      return judged;
    }, out);
  }
  lookups.reset();
  digests.reset();
  if (std::optional<std::string> root = codex_sessions_root()) {
    std::vector<CodexFile> all, unlisted_files;
    collect_codex_files(*root, 0, all);
    std::vector<Unlisted> files;
    for (CodexFile& f : all) {
      if (listed.contains(file_stem(f.path.substr(f.path.rfind('/') + 1)))) continue;
      files.push_back(unlisted(f.path));
      unlisted_files.push_back(std::move(f));
    }
    count_files(files, [&](const std::vector<size_t>& readable) {
      std::vector<CodexFile> to_judge;
      for (size_t i : readable) to_judge.push_back(unlisted_files[i]);
      std::vector<std::optional<bool>> judged;
      for (const std::optional<WorkItem>& item : digest_codex_files(to_judge, index)) {
        if (item)
          judged.push_back(true);
        else
          judged.push_back(std::nullopt);
      }
      return judged;
    }, out);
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
  add(s.unreadable, "unreadable");
  add(s.nothing_to_list, "without a prompt");
  add(s.arrived_later, "written since the pass listed them");
  return out;
}

}  // namespace vorn
