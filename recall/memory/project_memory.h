// Project memory: what the index can say about one project, quoted from it
// and never generated: its totals, how it started, where it got to, what was
// worked on, the sentences the person kept saying while on it, and lines an
// assistant recorded for it. `collect_project_memory` gathers the record on
// the caller's connection; `render_project_memory` writes the Markdown meant
// to be pasted into an assistant.
//
// Reads never raise: a failing query leaves its part of the record empty.
// Thread-safe as far as the connection is (one thread per connection).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct Decision {
  std::string text;            // the person's sentence as typed
  uint32_t conversations = 0;  // separate conversations that said it
};

struct Noted {
  std::string text;
  std::string source;       // empty when the assistant gave none
  int64_t recorded_at = 0;  // Unix ms
};

struct ProjectMemory {
  std::string name;                 // display name, from the project totals
  std::string path;                 // the project path, as stored
  std::string opened_with;          // the person's first words in its oldest recent conversation
  std::string last_on;              // the last prompt of its newest agent transcript
  std::vector<Decision> decisions;  // repeated sentences first, then ones said once
  std::vector<Noted> noted;         // newest first, at most 6
  std::vector<std::string> recent_work;  // titles, newest first, at most 12
  std::vector<std::string> assistants;   // distinct source ids, in byte order
  uint64_t conversations = 0;
  uint64_t turns = 0;
  uint64_t minutes = 0;
};

// None exactly when the path is not among the 200 projects with the most turns
// (as stored, or as known_project_path reads it).
std::optional<ProjectMemory> collect_project_memory(Db& db, std::string_view project_path);

// The stored path of one of the 200 projects with the most turns, for a path
// handed back from outside: the path itself, or the path as the outbound gate
// let it out (a folder named after a credential leaves as "[redacted: …]",
// and a reader can only hand back what it was given). None when no project
// matches either way.
std::optional<std::string> known_project_path(Db& db, std::string_view given);

std::string render_project_memory(const ProjectMemory& memory);

// White space collapsed to single spaces; over 200 characters, the first 200
// as outbound_cut cuts them (never inside a word: a cut through a credential
// would leave a piece the gate no longer knows) without trailing space, and "…".
std::string clip_to_200(std::string_view text);

// The record with its fields as keys, in order: name, path, openedWith,
// lastOn, decisions [{text, conversations}], noted [{text, source,
// recordedAt}], recentWork, assistants, conversations, turns, minutes.
ordered_json project_memory_json(const ProjectMemory& memory);

}  // namespace vorn
