// The MCP resources of vorn-mcp: read-only Markdown documents. A live thread
// ("vorn://thread/<id>": one conversation that moved between assistants,
// oldest session first, cut to a shared budget) and a project memory
// ("vorn://memory<absolute path>"). Only live threads are listed.
//
// Runs on the server's thread with its connection; not thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"

namespace vorn {

inline constexpr std::string_view kThreadUriPrefix = "vorn://thread/";
inline constexpr std::string_view kMemoryUriPrefix = "vorn://memory";
inline constexpr int64_t kListedThreads = 12;
inline constexpr int64_t kThreadBudgetChars = 60000;

struct ThreadMember {
  std::string session_id;
  std::string source;  // the source id stored with the membership
  int64_t joined_at = 0;
};

struct LiveThread {
  std::string thread_id;
  std::string title;  // empty when the thread has none
  std::string project;
  int64_t started_at = 0;
  std::vector<ThreadMember> members;  // ascending joined_at
};

// {"resources":[…]}: the twelve threads with the latest member join; an empty
// list without an index.
json list_resources(Db* db);

// {"contents":[…]} for the "params" of "resources/read" (or nullptr), or the
// error text the server sends as its error message. Without an index the
// error is `index_problem`, or "No index on this machine yet." when that is
// empty.
std::expected<json, std::string> read_resource(const json* params, Db* db,
                                               std::string_view index_problem = {});

// The thread and its members; none when the thread does not exist.
std::optional<LiveThread> load_thread(Db& db, std::string_view thread_id);

// "Claude Code", "Claude Code and Codex", "3 assistants", "one assistant".
std::string assistants_phrase(const std::vector<ThreadMember>& members);

}  // namespace vorn
