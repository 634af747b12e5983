// WorkItem: one conversation as a transcript reader (Claude, Codex, Cursor) or
// the index reports it for recent work and for the indexing pass. A plain
// value; the JSON form is the one the front end's recent-work list reads.
// Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <string>

#include "base/json/json_util.h"

namespace vorn {

struct WorkItem {
  std::string session_id;    // file name without extension, Cursor chat id, or index id
  std::string project;       // the project folder; may be empty
  std::string project_name;  // last path component of the folder; may be empty
  std::string title;
  std::string last_prompt;
  std::string branch;
  std::string source;    // source id (see sources.h)
  int64_t ended_at = 0;  // Unix ms
  int32_t turns = 0;
  int32_t active_minutes = 0;
  // Unix ms of the conversation's first turn; 0 when not known. Not part of
  // the JSON form; the indexing pass uses it to decide thread claims.
  int64_t started_at = 0;
  // For a conversation read from a file of its own (a Claude transcript, a
  // Codex session): the file's stamp when it was listed (see file_stamp) and
  // its size; empty and 0 otherwise. Not part of the JSON form; the indexing
  // pass reads a conversation again when its stamp moved, and writes one
  // from a large file as it reads it.
  std::string source_stamp = {};
  uint64_t source_bytes = 0;
  bool operator==(const WorkItem&) const = default;
};

// {"sessionId", "project", "projectName", "title", "lastPrompt", "branch",
//  "endedAt", "turns", "activeMinutes", "source"} in that order.
ordered_json work_item_json(const WorkItem& item);

}  // namespace vorn
