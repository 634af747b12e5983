// vorn-mcp as a client sees it: the time from process start to the
// "initialize" answer, tool calls on a large synthetic index, the prompt hook
// end to end, and the same start-up and one call against the reference MCP
// memory server from npm, through the same timing client.
//
//   mcp_bench [--turns N] [--runs R] [--home DIR] [--model ONNX] [--reference SERVER_JS]
//
// --home keeps the synthetic index between runs (it is built when missing).
// --model embeds the index with that model (once) and times the hook with it.
// Run by hand; figures go to standard output.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/json/json_util.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "mcp/hook_recall.h"
#include "mcp/tests/child_process.h"
#include "recall/embed/semantic.h"
#include "tests/support/temp_home.h"

using vorn::json;
using vorn::testing::McpChild;
using Clock = std::chrono::steady_clock;

namespace {

// The defaults are 200000 turns and 30 runs. An empty home means a temporary home is used. An
// empty model or reference skips the parts that need it.
struct Options {
  int turns = 200000;
  int runs = 30;
  std::string home;
  std::string reference;
  std::string model;
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
  double p50 = 0, p95 = 0, min = 0, max = 0;
};

// The vector is taken by value, so sorting it leaves the caller's samples untouched. An empty
// input gives all zeros.
Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    // This is a nearest-rank percentile. For n=30, q=0.95 gives ceil(28.5)-1 = 28, the 29th
    // smallest value, and q=0.5 gives index 14. The std::min clamp keeps the index in range.
    size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
  };
  f.p50 = at(0.5);
  f.p95 = at(0.95);
  f.min = v.front();
  f.max = v.back();
  return f;
}

void report(const char* what, const std::vector<double>& samples) {
  Figures f = figures(samples);
  std::printf("%-52s p50 %8.2f ms  p95 %8.2f ms  (min %.2f, max %.2f, n=%zu)\n", what, f.p50,
              f.p95, f.min, f.max, samples.size());
}

// Pseudo-words with a Zipf-like spread: a few very common, a long tail of rare.
class TextMaker {
 public:
  // The fixed seed makes every build produce the same text. Each of the 6000 pseudo-words has 2 to
  // 4 syllables plus a digit i%7. For example, i=0 gives n=2: syllable 0 "ka", then k=3 gives
  // "mun", so the word is "kamun0".
  TextMaker() : rng_(42) {
    const char* syll[] = {"ka", "lo", "ri", "mun", "te", "sa", "vor", "de", "pli", "na",
                          "quo", "ber", "is", "tan", "gu", "fe", "rom", "xi", "el", "bo"};
    for (int i = 0; i < 6000; i++) {
      std::string w;
      int n = 2 + i % 3;
      int k = i;
      for (int j = 0; j < n; j++) {
        w += syll[k % 20];
        k = k / 20 + j * 7 + 3;
      }
      words_.push_back(w + std::to_string(i % 7));
    }
    // Plain English words too, so natural queries have something to match.
    for (const char* w : {"the", "retry", "queue", "uploader", "database", "migration", "test",
                          "commit", "parser", "error", "config", "backoff", "cache", "index"})
      words_.insert(words_.begin(), w);
  }
  // A turn is 12 to 90 words long.
  std::string turn() {
    std::uniform_int_distribution<int> len(12, 90);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string out;
    int n = len(rng_);
    for (int i = 0; i < n; i++) {
      // The index is floor(size^u)-1 with u uniform, so P(idx < k) = log(k+1)/log(size). Low
      // indices dominate. With 6014 words, idx 0 comes up about 8% of the time. The English words
      // are inserted at the front, so they are the common ones.
      size_t idx = static_cast<size_t>(std::pow(static_cast<double>(words_.size()), u(rng_))) - 1;
      if (!out.empty()) out += ' ';
      out += words_[std::min(idx, words_.size() - 1)];
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
  std::vector<std::string> words_;
};

// Sessions hold 20 turns each, and the last one may be short. For example, turns=45 gives 3
// sessions, the third with min(20, 45-40) = 5 turns. Any failed write returns false at once.
bool build_index(int turns) {
  std::optional<vorn::Db> db = vorn::open_index();
  if (!db) return false;
  TextMaker text;
  const int per_session = 20;
  int sessions = (turns + per_session - 1) / per_session;
  const char* sources[] = {"claude-code", "codex", "cursor", "chatgpt"};
  // Batches of sessions in one transaction: one commit per session would make
  // building the index take longer than every measurement together.
  std::optional<vorn::WriteTxn> batch;
  for (int s = 0; s < sessions; s++) {
    // A new transaction starts every 500 sessions. At s=0 there is no batch yet, so nothing is
    // committed. At s=500 the first 500 sessions are committed.
    if (s % 500 == 0) {
      if (batch && !batch->commit()) return false;
      batch.reset();
      batch.emplace(*db);
    }
    vorn::Session row;
    row.session_id = "bench-" + std::to_string(s);
    row.source = sources[s % 4];
    row.project = "project" + std::to_string(s % 150);
    row.project_path = "/work/" + row.project;
    row.title = "Session " + std::to_string(s);
    // Each session ends 60000 ms (one minute) after the one before it.
    row.ended_at = 1700000000000 + static_cast<int64_t>(s) * 60000;
    row.active_minutes = 10;
    std::vector<vorn::Turn> ts;
    int n = std::min(per_session, turns - s * per_session);
    for (int t = 0; t < n; t++) ts.push_back({t % 2 ? "Assistant" : "You", text.turn()});
    row.turns = static_cast<uint32_t>(ts.size());
    if (!vorn::put_session(*db, row) || !vorn::put_messages(*db, row.session_id, ts, "bench"))
      return false;
  }
  // This commits the final, possibly partial batch.
  return !batch || batch->commit();
}

std::string request(int id, const char* method, const json& params) {
  return vorn::json_dump(
      json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// The same initialize parameters are sent to vorn-mcp and to the reference server, so the two
// start-up figures are comparable.
const json kInitParams = {{"capabilities", json::object()},
                          {"clientInfo", {{"name", "mcp-bench"}, {"version", "1"}}},
                          {"protocolVersion", "2025-06-18"}};

// One server run: start, initialize, then `calls` of one tool call each timed.
struct ServerTimes {
  std::vector<double> start_to_initialize;
  std::vector<double> first_call;  // the first call of each run
  std::vector<double> call;        // the later ones
};

void time_server(const std::vector<std::string>& argv, const std::string& home,
                 const std::vector<std::string>& env, const char* tool, const json& args,
                 int runs, int calls_per_run, ServerTimes& out) {
  for (int r = 0; r < runs; r++) {
    Clock::time_point t0 = Clock::now();
    McpChild server(argv, home, env);
    // Sends the initialize request and waits for its reply, and does so before any tool call. The
    // start timer began before the child was spawned, so the start-up figure includes process
    // creation as well as the answer.
    std::optional<std::string> init = server.request(request(1, "initialize", kInitParams));
    // Looking for a "result" key separates a success reply from a JSON-RPC error reply. One failed
    // start ends the whole loop early, so the report shows fewer samples than runs.
    if (!init || init->find("\"result\"") == std::string::npos) {
      std::fprintf(stderr, "mcp_bench: %s gave no initialize answer\n", argv[0].c_str());
      return;
    }
    out.start_to_initialize.push_back(ms_since(t0));
    // This is a notification, so nothing is read back for it. It is sent after the initialize
    // answer and before the first tools/call.
    server.send(vorn::json_dump(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) +
                "\n");
    // The loop issues `calls_per_run` calls with ids counting up from 2, because id 1 was used by
    // initialize. For example, 5 calls per run gives one first-call sample and four later ones. A
    // reply is checked only for being present, not for being an error.
    for (int c = 0; c < calls_per_run; c++) {
      Clock::time_point t1 = Clock::now();
      std::optional<std::string> reply =
          server.request(request(2 + c, "tools/call", {{"name", tool}, {"arguments", args}}));
      if (!reply) {
        std::fprintf(stderr, "mcp_bench: no answer to %s\n", tool);
        return;
      }
      (c == 0 ? out.first_call : out.call).push_back(ms_since(t1));
    }
    server.finish();
  }
}

// The hook as a coding agent runs it: a new process per prompt, the event on
// standard input, until the process has exited.
std::vector<double> time_hook(const std::string& bin, const std::string& home,
                              const std::vector<std::string>& env, const std::string& event,
                              int runs) {
  // A fresh process is started for each sample. A nonzero exit stops the loop and returns the
  // samples gathered so far.
  std::vector<double> out;
  for (int r = 0; r < runs; r++) {
    Clock::time_point t0 = Clock::now();
    vorn::testing::ProgramRun run =
        vorn::testing::run_program("vorn-mcp", {"hook", "recall"}, home, event, env);
    if (run.status != 0) {
      std::fprintf(stderr, "mcp_bench: hook recall exited with %d\n", run.status);
      return out;
    }
    out.push_back(ms_since(t0));
  }
  (void)bin;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // A flag given without a value reads as "", which atoi turns into 0.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--turns") o.turns = std::atoi(next().c_str());
    else if (a == "--runs") o.runs = std::atoi(next().c_str());
    else if (a == "--home") o.home = next();
    else if (a == "--reference") o.reference = next();
    else if (a == "--model") o.model = next();
    else {
      std::printf(
          "usage: mcp_bench [--turns N] [--runs R] [--home DIR] [--model ONNX] "
          "[--reference SERVER_JS]\n");
      // An unknown flag prints the usage. The exit status is 0 for --help and 2 otherwise.
      return a == "--help" ? 0 : 2;
    }
  }
  // Without --home, a temporary home is used, so the index is rebuilt on every invocation.
  std::optional<vorn::testing::TempHome> temp;
  if (o.home.empty()) {
    temp.emplace();
    o.home = temp->path();
  }
  // HOME is set and XDG_DATA_HOME removed so that the index path checked below lies under this
  // home.
  setenv("HOME", o.home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  std::string index = o.home + "/.local/share/app.vorn.desktop/index.sqlite";
  if (!std::filesystem::exists(index)) {
    Clock::time_point t0 = Clock::now();
    if (!build_index(o.turns)) {
      std::fprintf(stderr, "mcp_bench: could not build the index\n");
      return 1;
    }
    std::printf("built a synthetic index of %d turns in %.1f s\n", o.turns, ms_since(t0) / 1000);
  }
  if (!o.model.empty()) {
    vorn::EmbeddingModelPtr model = vorn::load_model_from(o.model);
    std::optional<vorn::Db> db = vorn::open_index();
    if (!model || !db) {
      std::fprintf(stderr, "mcp_bench: cannot load %s or open the index\n", o.model.c_str());
      return 1;
    }
    Clock::time_point t0 = Clock::now();
    vorn::EmbedPassOptions all;
    // The 24-hour budget lets the pass run to the end. On an index that is already embedded,
    // windows is 0 and nothing is printed.
    all.budget = std::chrono::hours(24);
    vorn::EmbedPassStats stats = vorn::embed_pass(*db, *model, all);
    if (stats.windows > 0)
      std::printf("embedded %zu turns (%zu vectors) in %.1f s\n", stats.turns, stats.windows,
                  ms_since(t0) / 1000);
  }
  std::string bin = vorn::testing::bin_dir();
  // When bin_dir() gives nothing, the directory holding this executable is used.
  if (bin.empty()) bin = std::filesystem::path(argv[0]).parent_path().string();
  setenv("VORN_BIN_DIR", bin.c_str(), 1);

  std::printf("index: %s (%d turns), %d runs each\n", index.c_str(), o.turns, o.runs);
  ServerTimes vorn_times;
  // Five calls per run give one first-call sample and four steady-state samples per run.
  time_server({bin + "/vorn-mcp"}, o.home, {}, "list_projects", json::object(), o.runs, 5,
              vorn_times);
  report("vorn-mcp: process start to initialize answer", vorn_times.start_to_initialize);
  report("vorn-mcp: list_projects call", vorn_times.call);
  report("  the first call of a run", vorn_times.first_call);
  std::vector<std::string> model_env;
  if (!o.model.empty()) model_env.push_back("VORN_EMBED_MODEL=" + o.model);
  struct Query {
    const char* what;
    const char* text;
  };
  // Each query gets runs/5 runs, and at least 1. With 30 runs, that is 6 runs of 6 calls: 6
  // first-call samples and 30 later ones.
  for (const Query& q : {Query{"rare term", "kaloriten3"}, Query{"common term", "the"},
                         Query{"question", "how did we set up the retry queue backoff"}}) {
    ServerTimes search;
    // The first call of a run also loads the model; the later ones are the steady state.
    time_server({bin + "/vorn-mcp"}, o.home, model_env, "search_history", {{"query", q.text}},
                std::max(1, o.runs / 5), 6, search);
    std::string label = std::string("vorn-mcp: search_history call, ") + q.what +
                        (o.model.empty() ? "" : " (model)");
    report(label.c_str(), search.call);
    report("  the first call of a run", search.first_call);
  }

  // This event is shaped as the prompt-submit hook's standard input.
  std::string event = vorn::json_dump(
      json{{"cwd", "/work/project7"},
           {"hook_event_name", "UserPromptSubmit"},
           {"prompt", "how did we set up the retry queue backoff for the uploader"},
           {"session_id", "current"}});
  report("vorn-mcp hook recall, process start to exit (no model)",
         time_hook(bin, o.home, {}, event, o.runs));
  if (!o.model.empty()) {
    report("vorn-mcp hook recall, process start to exit (model)",
           time_hook(bin, o.home, {"VORN_EMBED_MODEL=" + o.model}, event, o.runs));
    // The same steps in-process, one by one.
    std::vector<double> open_ms, load_ms;
    // The database and the model are created and dropped inside each iteration, so every sample is
    // a fresh open and a fresh load.
    for (int r = 0; r < o.runs; r++) {
      Clock::time_point t0 = Clock::now();
      std::optional<vorn::Db> db = vorn::open_index();
      open_ms.push_back(ms_since(t0));
      t0 = Clock::now();
      vorn::EmbeddingModelPtr model = vorn::load_model_from(o.model);
      load_ms.push_back(ms_since(t0));
    }
    report("  of which: index open", open_ms);
    report("  of which: model load", load_ms);
    // The recall itself (embed the prompt, scan the vectors, assemble passages).
    static vorn::EmbeddingModelPtr loaded;
    loaded = vorn::load_model_from(o.model);
    std::optional<vorn::Db> db = vorn::open_index();
    std::vector<double> recall_ms;
    // If the model or the index failed to load, the loop does not run, and the figures report n=0
    // with zeros.
    for (int r = 0; r < o.runs && db && loaded; r++) {
      Clock::time_point t0 = Clock::now();
      vorn::hook_recall(event, &*db, [] { return static_cast<const vorn::EmbeddingModel*>(loaded.get()); });
      recall_ms.push_back(ms_since(t0));
    }
    report("  of which: search and passages", recall_ms);
  }

  if (!o.reference.empty()) {
    // The reference server's memory file is kept inside the benchmark home.
    std::string memory_file = o.home + "/reference-memory.jsonl";
    ServerTimes ref;
    time_server({"node", o.reference}, o.home, {"MEMORY_FILE_PATH=" + memory_file}, "read_graph",
                json::object(), o.runs, 5, ref);
    report("reference memory server: start to initialize answer", ref.start_to_initialize);
    report("reference memory server: read_graph call", ref.call);
    report("  the first call of a run", ref.first_call);
    // A ratio below 1 means vorn-mcp answers initialize sooner. For example, p50 values of 40 and
    // 80 ms give 0.500. The line is printed only when the reference produced a nonzero p50.
    Figures a = figures(vorn_times.start_to_initialize), b = figures(ref.start_to_initialize);
    if (b.p50 > 0)
      std::printf("start-up ratio vorn-mcp / reference (p50): %.3f\n", a.p50 / b.p50);
  }
  return 0;
}
