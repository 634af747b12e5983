// A stand-in for a program that keeps its state in a JSON file and rewrites
// it in place, as Claude Code does with ~/.claude.json: open with truncation,
// then write. Run by the wiring tests as a separate process, so its writes
// race with theirs the way another program's do.
//
//   in_place_writer PATH repeat PERIOD_MS GAP_MS STOP_FILE REPORT_FILE
//     Every PERIOD_MS: reads the file, checks that its own members are all
//     there, puts them back in what it read (so others' entries stay), then
//     truncates the file, waits GAP_MS and writes. Stops when STOP_FILE
//     exists (or after five minutes, or when the test dies) and writes
//     {"steps", "invalid_reads", "members_lost"} to REPORT_FILE.
//   in_place_writer PATH once READY_FILE GO_FILE [empty|half]
//     Truncates the file (and with "half" writes the first half of what it
//     held back at once), creates READY_FILE, waits until GO_FILE exists (at
//     most two minutes) and writes back the rest. The test says when: a fixed
//     pause let a loaded machine run the test's call after the write-back
//     instead of inside the gap.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Truncates the file in place (the same inode), writes the first `early`
// bytes of `text`, waits, then writes the rest.
bool rewrite_in_place(const std::string& path, const std::string& text, long gap_ms,
                      const std::string& ready = "", const std::string& go = "", size_t early = 0) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < early) {
    ssize_t n = write(fd, text.data() + done, early - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (!ready.empty()) std::ofstream(ready) << "truncated\n";
  if (gap_ms > 0) sleep_ms(gap_ms);
  if (!go.empty()) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!exists(go) && std::chrono::steady_clock::now() < give_up) sleep_ms(1);
  }
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == text.size();
}

// What this program keeps in its file, at a step.
json own_members(long step) {
  return {{"numStartups", step},
          {"theme", "dark"},
          {"projects", {{"/home/ada/src/atlas", {{"history", {"fix the tiles", "ship it"}}}}}},
          {"mcpServers", {{"github", {{"command", "gh-mcp"}, {"args", json::array()}}}}}};
}

// Members of `own` missing from `doc` (the servers counted one by one).
long missing_members(const json& doc, const json& own) {
  long missing = 0;
  for (auto it = own.begin(); it != own.end(); ++it) {
    if (!doc.contains(it.key())) {
      missing += it.key() == "mcpServers" ? static_cast<long>(it->size()) : 1;
      continue;
    }
    if (it.key() != "mcpServers") continue;
    const json& servers = doc[it.key()];
    for (auto s = it->begin(); s != it->end(); ++s)
      missing += !servers.is_object() || !servers.contains(s.key());
  }
  return missing;
}

int repeat(const std::string& path, long period_ms, long gap_ms, const std::string& stop,
           const std::string& report) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  long steps = 0, invalid = 0, lost = 0;
  while (!exists(stop) && std::chrono::steady_clock::now() < give_up) {
    json own = own_members(steps + 1);
    json doc = json::parse(read_text(path), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
      invalid++;
      doc = json::object();
    } else if (steps > 0) {
      lost += missing_members(doc, own);
    }
    for (auto it = own.begin(); it != own.end(); ++it) {
      if (it.key() == "mcpServers" && doc.contains("mcpServers") && doc["mcpServers"].is_object())
        doc["mcpServers"].update(*it);
      else
        doc[it.key()] = *it;
    }
    if (!rewrite_in_place(path, doc.dump(2) + "\n", gap_ms)) return 3;
    steps++;
    sleep_ms(period_ms);
  }
  std::string temp = report + ".tmp";
  std::ofstream(temp) << json{{"steps", steps}, {"invalid_reads", invalid}, {"members_lost", lost}}.dump();
  return std::rename(temp.c_str(), report.c_str()) == 0 ? 0 : 4;
}

int once(const std::string& path, const std::string& ready, const std::string& go, bool half) {
  std::string text = read_text(path);
  return rewrite_in_place(path, text, 0, ready, go, half ? text.size() / 2 : 0) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test that started it
  if (argc == 7 && std::string(argv[2]) == "repeat")
    return repeat(argv[1], std::atol(argv[3]), std::atol(argv[4]), argv[5], argv[6]);
  if ((argc == 5 || argc == 6) && std::string(argv[2]) == "once")
    return once(argv[1], argv[3], argv[4], argc == 6 && std::string(argv[5]) == "half");
  std::fprintf(stderr,
               "usage: in_place_writer PATH repeat PERIOD_MS GAP_MS STOP REPORT\n"
               "       in_place_writer PATH once READY GO [empty|half]\n");
  return 2;
}
