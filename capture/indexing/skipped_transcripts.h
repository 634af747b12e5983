// The transcript files an indexing pass leaves out, counted by reason, so a
// person whose transcripts are not indexed can see why: files that cannot be
// read (a file of any size is read; see transcript_file.h), files with
// nothing to list them by (a transcript in which the person asked nothing), and files that
// came after the pass listed its conversations. Only the files whose session
// was not listed are looked at. Files that did not move since a listing digested them are judged
// by the index's digests; what is read of Codex files is remembered there as a
// listing remembers it. Thread-safe (one index connection per thread).
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct SkippedTranscripts {
  size_t unreadable = 0;       // could not be opened or read
  size_t nothing_to_list = 0;  // no prompt of the person (nor a title)
  size_t arrived_later = 0;    // readable and listable: written since the listing
  size_t total() const { return unreadable + nothing_to_list + arrived_later; }
};

// Counts the transcript files under the current HOME whose session id (the
// file name without ".jsonl") is not in `listed`. With the index's connection
// (not in a transaction) the digests kept there spare reading most of them.
SkippedTranscripts count_skipped_transcripts(const std::set<std::string>& listed,
                                             Db* index = nullptr);

// "1 unreadable, 2 without a title, …": the non-zero counts in words.
std::string describe_skipped(const SkippedTranscripts& s);

}  // namespace vorn
