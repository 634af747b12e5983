// index_pass_bench: how fast the indexing pass brings a home's transcripts in,
// and how little an unchanged pass costs.
//
//   index_pass_bench [--home DIR] [--mb 500] [--claude 500] [--codex 500]
//                    [--cursor 500] [--runs 10] [--keep-index]
//
// Without --home it writes a uniform synthetic home (bench/capture/synthetic_home.h:
// the pass reads bytes, not words, so the uniform text measures it) under
// $VORN_BENCH_DIR (default /tmp/vorn-bench) once and reuses it. Each run
// starts from an empty index in that home (--keep-index: from the index the
// last run left, so the "first" pass is an unchanged one too), then reports:
//   1. the first pass: time and MB/s over the transcript bytes;
//   2. unchanged passes in the same process (as the usage-limit monitor runs
//      them): min / median / max, and the bytes the process read;
//   3. the pass after one line is appended to one transcript;
//   4. each reader's listing on its own, unchanged.
// Bytes read come from /proc/self/io (rchar: every read, the index's included).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/folders.h"
#include "bench/capture/synthetic_home.h"
#include "capture/indexing/indexing_pass.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/cursor_chats.h"
#include "index/index_db.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

struct HomeSize {
  uint64_t transcript_bytes = 0;
  int files = 0;
};

HomeSize measure_home(const std::string& home) {
  HomeSize s;
  std::error_code ec;
  for (const char* sub : {".claude/projects", ".codex/sessions", ".config/Cursor/User"}) {
    for (auto it = std::filesystem::recursive_directory_iterator(home + "/" + sub, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string name = it->path().filename().string();
      if (name.ends_with(".jsonl") || name == "state.vscdb") {
        s.transcript_bytes += it->file_size(ec);
        s.files++;
      }
    }
  }
  return s;
}

struct Figures {
  double min = 0, median = 0, max = 0;
};

Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  vorn::bench::SyntheticHomeSpec spec;
  std::string home;
  int runs = 10;
  bool keep_index = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--home" && !value.empty()) {
      home = value;
      i++;
    } else if (vorn::bench::read_size_flag(a, value, spec)) {
      i++;
    } else if (a == "--runs" && vorn::bench::parse_count(value, 1)) {
      runs = *vorn::bench::parse_count(value, 1);
      i++;
    } else if (a == "--keep-index") {
      keep_index = true;
    } else {
      std::printf(
          "usage: index_pass_bench [--home DIR] [--mb 500] [--claude 500] [--codex 500]\n"
          "                        [--cursor 500] [--runs 10] [--keep-index]\n");
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }

  if (home.empty()) {
    const char* d = std::getenv("VORN_BENCH_DIR");
    std::string dir = d ? d : "/tmp/vorn-bench";
    home = dir + "/home-" + std::to_string(spec.megabytes) + "mb-" + std::to_string(spec.claude) +
           "-" + std::to_string(spec.codex) + "-" + std::to_string(spec.cursor);
    if (!std::filesystem::exists(home + "/.claude")) {
      std::printf("writing a synthetic home of about %d MB into %s ...\n", spec.megabytes,
                  home.c_str());
      spec.out = home;
      vorn::make_dirs(home, 0700);
      vorn::bench::make_synthetic_home(spec);
    }
  }
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  if (!keep_index) std::filesystem::remove_all(home + "/.local/share/app.vorn.desktop");

  HomeSize size = measure_home(home);
  std::printf("home: %s\ntranscripts: %d files, %.1f MB\n\n", home.c_str(), size.files,
              size.transcript_bytes / 1048576.0);

  std::optional<vorn::Db> db = vorn::open_index();
  if (!db) {
    std::fprintf(stderr, "index_pass_bench: cannot open the index under %s\n", home.c_str());
    return 1;
  }

  uint64_t read0 = bytes_read_so_far();
  auto start = Clock::now();
  vorn::IndexPassReport report;
  int stored = vorn::index_pass(*db, &report);
  double first_ms = ms_since(start);
  uint64_t first_read = bytes_read_so_far() - read0;
  std::printf(
      "first pass: %d conversations listed, %d stored in %.0f ms = %.1f MB/s (read %.1f MB)\n",
      static_cast<int>(report.conversations.size()), stored, first_ms,
      size.transcript_bytes / 1048576.0 / (first_ms / 1000.0), first_read / 1048576.0);

  std::vector<double> unchanged;
  uint64_t unchanged_read = 0;
  int unchanged_stored = 0;
  for (int r = 0; r < runs; r++) {
    uint64_t before = bytes_read_so_far();
    start = Clock::now();
    unchanged_stored += vorn::index_pass(*db);
    unchanged.push_back(ms_since(start));
    unchanged_read = bytes_read_so_far() - before;
  }
  Figures u = figures(unchanged);
  std::printf(
      "unchanged pass (%d runs): min %.1f ms, median %.1f ms, max %.1f ms; stored %d; read %.1f KB "
      "per pass\n",
      runs, u.min, u.median, u.max, unchanged_stored, unchanged_read / 1024.0);

  // Append one turn to the newest Claude transcript.
  std::vector<vorn::WorkItem> claude = vorn::scan_claude_transcripts(1);
  std::optional<std::string> path =
      claude.empty() ? std::nullopt : vorn::transcript_path(claude[0].session_id);
  if (path) {
    uint64_t file_size = std::filesystem::file_size(*path);
    std::ofstream(*path, std::ios::app)
        << R"({"parentUuid":null,"isSidechain":false,"cwd":"/home/me/src/api","gitBranch":"main",)"
        << R"("type":"user","message":{"role":"user","content":"one more question"},)"
        << R"("timestamp":"2026-01-02T00:00:00.000Z"})"
        << "\n";
    uint64_t before = bytes_read_so_far();
    start = Clock::now();
    int appended_stored = vorn::index_pass(*db);
    double appended_ms = ms_since(start);
    std::printf(
        "after appending one line to one %.1f MB transcript: %.1f ms, stored %d, read %.1f MB\n",
        file_size / 1048576.0, appended_ms, appended_stored,
        (bytes_read_so_far() - before) / 1048576.0);
  }

  struct Part {
    const char* name;
    size_t (*run)();
  } parts[] = {
      {"scan_claude_transcripts(500)", [] { return vorn::scan_claude_transcripts(500).size(); }},
      {"scan_cursor_chats(500)", [] { return vorn::scan_cursor_chats(500).size(); }},
      {"scan_codex_sessions(500)", [] { return vorn::scan_codex_sessions(500).size(); }},
  };
  std::printf("\nunchanged listings on their own (median of %d):\n", runs);
  for (const Part& p : parts) {
    std::vector<double> times;
    size_t n = 0;
    for (int r = 0; r < runs; r++) {
      start = Clock::now();
      n = p.run();
      times.push_back(ms_since(start));
    }
    std::printf("  %-30s %4zu items  %.1f ms\n", p.name, n, figures(times).median);
  }
  return 0;
}
