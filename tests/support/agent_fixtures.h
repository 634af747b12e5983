// Small builders for the files coding agents and editors leave on disk, in
// the shapes real ones have, for the reader and indexing-pass tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"
#include "tests/support/temp_home.h"

namespace vorn::fixtures {

// One JSON Lines line, compact as the agents write it.
inline std::string jl(const json& v) { return json_dump(v) + "\n"; }

// A Claude Code line of the person.
inline json claude_user(const json& content, const std::string& ts,
                        const std::string& cwd = "/home/me/app") {
  return {{"parentUuid", nullptr},
          {"isSidechain", false},
          {"userType", "external"},
          {"cwd", cwd},
          {"sessionId", "x"},
          {"version", "2.1.38"},
          {"gitBranch", "main"},
          {"type", "user"},
          {"message", {{"role", "user"}, {"content", content}}},
          {"uuid", "u"},
          {"timestamp", ts}};
}

// A Claude Code line of the assistant.
inline json claude_assistant(const json& content, const std::string& ts,
                             const std::string& cwd = "/home/me/app") {
  return {{"parentUuid", "u"},
          {"isSidechain", false},
          {"cwd", cwd},
          {"gitBranch", "main"},
          {"type", "assistant"},
          {"message", {{"model", "m"}, {"role", "assistant"}, {"content", content}}},
          {"uuid", "a"},
          {"timestamp", ts}};
}

// The file of a Claude Code session in ~/.claude/projects/<folder>/.
inline std::string claude_file(const testing::TempHome& home, const std::string& id,
                               const std::string& content,
                               const std::string& folder = "-home-me-app") {
  return home.write(".claude/projects/" + folder + "/" + id + ".jsonl", content);
}

// A Claude Code session that stopped at its usage limit in the folder `cwd`:
// the person's request, a reply, a second request, then the limit notice as
// the assistant's last line, and the title line Claude Code adds.
inline std::string claude_limit_session(const testing::TempHome& home, const std::string& id,
                                        const std::string& cwd, const std::string& request) {
  auto said = [](const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); };
  return claude_file(home, id,
                     jl(claude_user(request, "2026-03-02T10:00:00.000Z", cwd)) +
                         jl(claude_assistant(said("Reading the parser first."), "2026-03-02T10:05:00.000Z", cwd)) +
                         jl(claude_user("Carry on with the tests.", "2026-03-02T10:30:00.000Z", cwd)) +
                         jl(claude_assistant(said("You've hit your session limit \u00b7 resets 5pm"),
                                             "2026-03-02T10:41:00.000Z", cwd)) +
                         jl({{"type", "custom-title"}, {"customTitle", request}, {"sessionId", id}}));
}

// A Codex rollout line: {"timestamp", "type", "payload"}.
inline json codex_line(const std::string& ts, const std::string& type, const json& payload) {
  return {{"timestamp", ts}, {"type", type}, {"payload", payload}};
}

inline json codex_message(const std::string& ts, const std::string& role, const std::string& text) {
  std::string kind = role == "assistant" ? "output_text" : "input_text";
  return codex_line(ts, "response_item",
                    {{"type", "message"},
                     {"role", role},
                     {"content", json::array({{{"type", kind}, {"text", text}}})}});
}

inline json codex_meta(const std::string& ts, const std::string& cwd) {
  return codex_line(ts, "session_meta", {{"id", "x"}, {"timestamp", ts}, {"cwd", cwd}});
}

inline std::string codex_file(const testing::TempHome& home, const std::string& rel,
                              const std::string& content) {
  return home.write(".codex/sessions/" + rel, content);
}

// Waits until the file's last status change lies `settle_ns` in the past, so
// that every listing from now on takes its stamp as settled (see file_stamp
// in capture/transcripts/transcript_file.h) and two listings agree however
// far apart a loaded machine runs them. Watches the clock against the file's
// own time, checking every 50 ms.
inline void wait_until_settled(const std::string& path, int64_t settle_ns) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  int64_t changed = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  for (;;) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (int64_t{now.tv_sec} * 1000000000 + now.tv_nsec > changed + settle_ns) return;
    struct timespec step = {0, 50000000};
    nanosleep(&step, nullptr);
  }
}

// Sets a file's modification time (Unix ms).
inline void set_mtime(const std::string& path, int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// An editor's state.vscdb with the tables real ones have.
inline Db make_state_db(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::optional<Db> db = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  db->exec(
      "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
      "CREATE TABLE IF NOT EXISTS cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);");
  return std::move(*db);
}

inline void put_item(Db& db, const std::string& key, const std::string& value) {
  Stmt st = db.prepare("INSERT INTO ItemTable (key, value) VALUES (?1, ?2)");
  st.bind(1, key).bind(2, value);
  st.run();
}

inline void put_bubble(Db& db, const std::string& key, const std::string& value) {
  Stmt st = db.prepare("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)");
  st.bind(1, key).bind(2, value);
  st.run();
}

}  // namespace vorn::fixtures
