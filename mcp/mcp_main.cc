#include "mcp/mcp_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/large_page_heap.h"
#include "base/sqlite/wal_watch.h"
#include "base/text/utf8.h"
#include "index/index_db.h"
#include "mcp/hook_recall.h"
#include "mcp/protocol.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/store_writers.h"

namespace vorn {

namespace {

constexpr const char* kUsage =
    "vorn-mcp: Vorn's tool server for MCP clients (Claude Code, Claude Desktop, Cursor, ...).\n"
    "\n"
    "usage:\n"
    "  vorn-mcp               serve MCP (JSON-RPC 2.0, one message per line) on standard\n"
    "                         input and output until the input ends\n"
    "  vorn-mcp hook recall   read one prompt-submit hook event (JSON) on standard input and\n"
    "                         print the past turns that bear on the prompt, if any\n"
    "  vorn-mcp --help        this text\n"
    "\n"
    "It reads the index of the Vorn application under the current HOME\n"
    "($XDG_DATA_HOME/app.vorn.desktop/index.sqlite). The embedding model is taken from\n"
    "VORN_EMBED_MODEL, or from embed/minilm-l6-q8.onnx in the resources beside the program.\n";

// What the prompt hook's heap grows by at a time; untouched, it costs no
// memory.
constexpr size_t kHookHeapStep = size_t{64} << 20;

// Standard input, when it holds at most `cap` bytes; what was read before a
// read error counts. None when it holds more: the rest is still read to its
// end, into nothing, so that the agent writing it is never cut off mid-write.
std::optional<std::string> read_stdin_within(size_t cap) {
  std::string text;
  char buf[1 << 16];
  bool over = false;
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (over) continue;
    if (text.size() + static_cast<size_t>(n) > cap) {
      over = true;
      text = std::string();
      continue;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  if (over) return std::nullopt;
  return text;
}

// What the heap of the thread that reads the index while the model loads
// grows by at once (reading the index ahead takes a few MiB).
constexpr size_t kHookSecondHeapStep = size_t{16} << 20;

// The index of a hook run, opened once and kept to the end of the process,
// which ends without closing it (see run_hook). Opened on the thread that
// reads the index while the model loads: its heap is set up first.
Db* hook_index() {
  static std::optional<Db> db = [] {
    second_heap_in_large_pages(kHookSecondHeapStep);
    return open_index();
  }();
  return db ? &*db : nullptr;
}

int run_hook() {
  // The run's memory taken from the system in a few large steps rather than
  // many small ones, in large pages: loading the model (most of the run) is
  // mostly filling fresh memory, where each page costs a fault, and each
  // step changes the address space, which stalls the thread loading it.
  heap_in_large_pages(kHookHeapStep);
  std::string input = read_stdin_within(kHookInputBytes).value_or(std::string());
  if (!is_valid_utf8(input)) input.clear();
  std::optional<std::string> out = hook_recall_opening(input, hook_index, load_model);
  if (out) {
    std::string line = *out + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  // The answer is out and everything the run wrote is written: each write is
  // a system call made before the call returned, and what the index was
  // given (its schema brought up to date, at most) is committed; the next
  // connection takes up the index's log as this one leaves it. Taking the
  // inference engine, the index connection and the mappings apart would only
  // keep the person's prompt waiting.
  _exit(0);
}

int run_server() {
  ServerState state;
  state.warm_up = true;
  std::expected<Db, std::string> opened = open_index_with_reason();
  if (opened) {
    state.db = std::move(*opened);
  } else {
    // "Nothing indexed yet" only when there is no index; one that exists but
    // cannot be opened (a full disk, a damaged file, a folder that is not
    // writable) is named with the reason.
    std::optional<std::string> path = index_path();
    struct stat st;
    std::string line;
    if (path && ::stat(path->c_str(), &st) == 0) {
      state.index_problem = index_problem_text(*path, opened.error());
      line = "vorn-mcp: the index at " + *path + " could not be opened (" + opened.error() +
             "); tools will say so rather than fail\n";
    } else {
      line = std::string(kNoIndexLine) + "\n";
    }
    (void)!::write(2, line.data(), line.size());
  }
  // A pass that gave up cutting the log behind a long reader leaves the cut
  // to whichever process stays: this one cuts it as soon as the reader lets
  // go.
  std::optional<WalWatch> wal_watch;
  if (state.db) wal_watch.emplace(sqlite3_db_filename(state.db->get(), "main"));
  int status = serve(state, 0, 1, 2);
  // Every reply is out; the vector store a search started writing is
  // finished for the next process (the client is not waiting for it).
  wait_for_store_writes(std::chrono::seconds(20));
  // A client that goes away before the warm-up is done does not wait for it:
  // every reply has been written (unbuffered), so the process ends here.
  if (state.warmer.joinable()) _exit(status);
  return status;
}

}  // namespace

int mcp_main(int argc, char** argv) {
  // A client or hook runner that goes away must end the run through a failed
  // write, not a signal: both modes exit with status 0.
  std::signal(SIGPIPE, SIG_IGN);
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "hook") {
    if (argc > 2 && std::string_view(argv[2]) == "recall") return run_hook();
    return 0;
  }
  return run_server();
}

}  // namespace vorn
