#include "bench/capture/synthetic_home.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/files/folders.h"
#include "base/json/json_util.h"
#include "base/sqlite/sqlite_db.h"

namespace vorn::bench {

namespace {

constexpr const char* kWords[] = {
    "the",     "config",   "loader",   "fails",   "when",    "parsing", "nested", "keys",
    "add",     "a",        "test",     "for",     "retry",   "logic",   "in",     "client",
    "why",     "does",     "build",    "break",   "on",      "arm64",   "fix",    "race",
    "between", "writer",   "and",      "reader",  "cache",   "is",      "stale",  "after",
    "deploy",  "rename",   "function", "module",  "handler", "returns", "null",   "error",
    "migrate", "schema",   "index",    "query",   "slow",    "because", "of",     "full",
    "scan",    "refactor", "into",     "smaller", "pieces",  "update",  "docs",   "readme",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string words(size_t chars) {
    std::string s;
    while (s.size() < chars) {
      if (!s.empty()) s.push_back(below(12) == 0 ? '\n' : ' ');
      s += kWords[below(kWordCount)];
    }
    return s;
  }
  std::string code(size_t chars) {
    std::string s;
    int n = 1;
    while (s.size() < chars)
      s += std::to_string(n++) + "\tfn " + kWords[below(kWordCount)] + "_" +
           kWords[below(kWordCount)] + "(x: u32) -> Result<(), Error> { " + words(40) + " }\n";
    return s;
  }
  std::string uuid() {
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 36; i++)
      s.push_back(i == 8 || i == 13 || i == 18 || i == 23 ? '-' : hex[below(16)]);
    return s;
  }

 private:
  std::mt19937 rng_;
};

std::string iso(int64_t ms) {
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

void set_mtime(const std::string& path, int64_t ms) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = ms / 1000;
  t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000;
  utimensat(AT_FDCWD, path.c_str(), t, 0);
}

std::string line(const json& v) { return json_dump(v) + "\n"; }

const char* kProjects[] = {"api", "web", "cli", "infra", "docs", "mobile", "ml", "billing"};

// One Claude Code transcript of about `bytes` bytes; returns its end time.
int64_t claude_transcript(Gen& g, const std::string& path, const std::string& id, size_t bytes,
                          int64_t start) {
  std::string project = std::string("/home/me/src/") + kProjects[g.below(8)];
  std::string out;
  int64_t t = start;
  std::string parent = g.uuid();
  auto base = [&](const char* type) {
    json v = {{"parentUuid", parent}, {"isSidechain", false}, {"userType", "external"},
              {"cwd", project},       {"sessionId", id},      {"version", "2.1.38"},
              {"gitBranch", "main"},  {"type", type},         {"uuid", g.uuid()},
              {"timestamp", iso(t)}};
    parent = v["uuid"];
    return v;
  };
  out += line({{"type", "ai-title"}, {"aiTitle", g.words(40)}, {"sessionId", id}});
  while (out.size() < bytes) {
    t += 20000 + static_cast<int64_t>(g.below(400000));
    json u = base("user");
    u["message"] = {{"role", "user"}, {"content", g.words(80 + g.below(300))}};
    out += line(u);
    json p = base("progress");
    p["data"] = {{"type", "hook_progress"}, {"hookEvent", "PreToolUse"}};
    out += line(p);
    t += 3000;
    json a = base("assistant");
    a["message"] = {
        {"model", "claude-opus-4-6"},
        {"role", "assistant"},
        {"content", json::array({{{"type", "thinking"}, {"thinking", g.words(300)}},
                                 {{"type", "text"}, {"text", g.words(200 + g.below(600))}}})},
        {"usage", {{"input_tokens", 3}, {"output_tokens", 120}}}};
    out += line(a);
    std::string tool_id = "toolu_" + g.uuid();
    json call = base("assistant");
    call["message"] = {
        {"role", "assistant"},
        {"content", json::array({{{"type", "tool_use"},
                                  {"id", tool_id},
                                  {"name", g.below(2) ? "Read" : "Bash"},
                                  {"input", {{"file_path", project + "/src/main.rs"}}}}})}};
    out += line(call);
    t += 1000;
    json result = base("user");
    result["message"] = {{"role", "user"},
                         {"content", json::array({{{"type", "tool_result"},
                                                   {"tool_use_id", tool_id},
                                                   {"content", g.code(1500 + g.below(6000))}}})}};
    result["toolUseResult"] = {{"type", "text"}, {"numLines", 120}};
    out += line(result);
    t += 4000;
    json reply = base("assistant");
    reply["message"] = {
        {"role", "assistant"},
        {"content", json::array({{{"type", "text"}, {"text", g.words(300 + g.below(900))}}})}};
    out += line(reply);
  }
  out += line({{"type", "last-prompt"}, {"lastPrompt", g.words(60)}, {"sessionId", id}});
  std::ofstream(path, std::ios::binary) << out;
  set_mtime(path, t);
  return t;
}

int64_t codex_session(Gen& g, const std::string& path, size_t bytes, int64_t start) {
  std::string project = std::string("/home/me/src/") + kProjects[g.below(8)];
  std::string out;
  int64_t t = start;
  auto item = [&](const char* type, const json& payload) {
    return line({{"timestamp", iso(t)}, {"type", type}, {"payload", payload}});
  };
  out += item("session_meta", {{"id", g.uuid()},
                               {"timestamp", iso(t)},
                               {"cwd", project},
                               {"originator", "codex_cli_rs"},
                               {"cli_version", "0.135.0"},
                               {"base_instructions", {{"text", g.words(2000)}}}});
  out += item("response_item",
              {{"type", "message"},
               {"role", "user"},
               {"content", json::array({{{"type", "input_text"},
                                         {"text", "<environment_context>\n  <cwd>" + project +
                                                      "</cwd>\n</environment_context>"}}})}});
  while (out.size() < bytes) {
    t += 20000 + static_cast<int64_t>(g.below(200000));
    std::string prompt = g.words(80 + g.below(300));
    out += item("response_item",
                {{"type", "message"},
                 {"role", "user"},
                 {"content", json::array({{{"type", "input_text"}, {"text", prompt}}})}});
    out += item("event_msg", {{"type", "user_message"}, {"message", prompt}});
    t += 2000;
    out += item(
        "response_item",
        {{"type", "reasoning"}, {"summary", json::array()}, {"encrypted_content", g.words(800)}});
    out += item("response_item", {{"type", "function_call"},
                                  {"name", "shell"},
                                  {"arguments", "{\"command\":[\"cat\",\"src/lib.rs\"]}"},
                                  {"call_id", g.uuid()}});
    out += item("response_item", {{"type", "function_call_output"},
                                  {"call_id", g.uuid()},
                                  {"output", g.code(1500 + g.below(5000))}});
    t += 3000;
    out +=
        item("response_item",
             {{"type", "message"},
              {"role", "assistant"},
              {"content",
               json::array({{{"type", "output_text"}, {"text", g.words(300 + g.below(900))}}})}});
    out += item("event_msg", {{"type", "token_count"}, {"info", {{"total_tokens", 22549}}}});
  }
  std::ofstream(path, std::ios::binary) << out;
  set_mtime(path, t);
  return t;
}

}  // namespace

std::optional<int> parse_count(const std::string& text, int min) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min) return std::nullopt;
  return v;
}

bool read_size_flag(const std::string& flag, const std::string& value, SyntheticHomeSpec& spec) {
  int* field = flag == "--mb"       ? &spec.megabytes
               : flag == "--claude" ? &spec.claude
               : flag == "--codex"  ? &spec.codex
               : flag == "--cursor" ? &spec.cursor
                                    : nullptr;
  if (!field) return false;
  std::optional<int> v = parse_count(value, flag == "--mb" ? 1 : 0);
  if (!v) return false;
  *field = *v;
  return true;
}

SyntheticHomeStats make_synthetic_home(const SyntheticHomeSpec& spec) {
  SyntheticHomeStats stats;
  Gen g(20260101);
  const std::string& home = spec.out;
  int64_t now = 1767225600000;  // 2026-01-01T00:00:00Z
  int64_t span = 60ll * 24 * 3600 * 1000;
  double total = static_cast<double>(spec.megabytes) * 1024 * 1024;

  size_t claude_bytes = spec.claude ? static_cast<size_t>(total * 0.6 / spec.claude) : 0;
  for (int i = 0; i < spec.claude; i++) {
    std::string folder = home + "/.claude/projects/-home-me-src-" + kProjects[i % 8];
    make_dirs(folder, 0755);
    std::string id = g.uuid();
    std::string path = folder + "/" + id + ".jsonl";
    claude_transcript(g, path, id, claude_bytes, now - span + span * i / (spec.claude + 1));
    struct stat st {};
    stat(path.c_str(), &st);
    stats.claude_bytes += static_cast<uint64_t>(st.st_size);
    stats.claude_paths.push_back(path);
  }

  size_t codex_bytes = spec.codex ? static_cast<size_t>(total * 0.3 / spec.codex) : 0;
  for (int i = 0; i < spec.codex; i++) {
    int64_t start = now - span + span * i / (spec.codex + 1);
    std::string folder = home + "/.codex/sessions/2025/" + std::to_string(11 + i % 2) + "/" +
                         std::to_string(10 + i % 20);
    make_dirs(folder, 0755);
    std::string path = folder + "/rollout-" + std::to_string(i) + "-" + g.uuid() + ".jsonl";
    codex_session(g, path, codex_bytes, start);
    struct stat st {};
    stat(path.c_str(), &st);
    stats.codex_bytes += static_cast<uint64_t>(st.st_size);
  }

  if (spec.cursor > 0) {
    std::string global = home + "/.config/Cursor/User/globalStorage";
    make_dirs(global, 0755);
    std::optional<Db> gdb =
        Db::open(global + "/state.vscdb", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
    gdb->exec(
        "CREATE TABLE IF NOT EXISTS cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value "
        "BLOB)");
    gdb->exec("BEGIN");
    Stmt put = gdb->prepare("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)");
    size_t chat_bytes = static_cast<size_t>(total * 0.1 / spec.cursor);
    const int workspaces = 10;
    std::vector<json> chats(workspaces, json::array());
    std::vector<json> generations(workspaces, json::array());
    for (int i = 0; i < spec.cursor; i++) {
      int w = i % workspaces;
      std::string id = g.uuid();
      int64_t start = now - span + span * i / (spec.cursor + 1);
      int64_t t = start;
      size_t written = 0;
      for (int b = 0; written < chat_bytes; b++) {
        t += 30000;
        std::string value = json_dump(json{{"_v", 2},
                                           {"type", b % 2 ? 2 : 1},
                                           {"bubbleId", g.uuid()},
                                           {"text", g.words(b % 2 ? 1200 : 200)},
                                           {"codeBlocks", json::array()}});
        put.reset();
        put.bind(1, "bubbleId:" + id + ":" + g.uuid()).bind(2, value);
        put.run();
        written += value.size();
        if (b % 2) generations[w].push_back({{"unixMs", t}, {"type", "composer"}});
      }
      stats.cursor_bytes += written;
      chats[w].push_back({{"composerId", id},
                          {"name", g.words(30)},
                          {"subtitle", g.words(60)},
                          {"createdAt", start},
                          {"lastUpdatedAt", t},
                          {"isArchived", false}});
    }
    gdb->exec("COMMIT");
    for (int w = 0; w < workspaces; w++) {
      std::string folder = home + "/.config/Cursor/User/workspaceStorage/ws" + std::to_string(w);
      make_dirs(folder, 0755);
      std::ofstream(folder + "/workspace.json")
          << json_dump(json{{"folder", std::string("file:///home/me/src/") + kProjects[w % 8]}});
      std::optional<Db> wdb =
          Db::open(folder + "/state.vscdb", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
      wdb->exec(
          "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)");
      Stmt item = wdb->prepare("INSERT INTO ItemTable (key, value) VALUES (?1, ?2)");
      item.bind(1, "aiService.generations").bind(2, json_dump(generations[w]));
      item.run();
      item.reset();
      item.bind(1, "composer.composerData").bind(2, json_dump(json{{"allComposers", chats[w]}}));
      item.run();
    }
  }
  return stats;
}

}  // namespace vorn::bench
