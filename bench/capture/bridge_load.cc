// A bounded load test of the browser-extension bridge on loopback: status
// requests and captured pages from many connections at once, each request on
// its own connection as the bridge answers with "Connection: close". Prints
// requests per second and latency, then checks that every page was saved
// exactly once and that nothing else was written. Then, for each count of
// stalled clients (connections that send one byte a second and never finish
// their request), the latency of ordinary status requests made meanwhile.
// Runs in a throw-away home.
//
//   bridge_load [--connections 50] [--status 1000] [--pages 200] [--sessions 0]
//               [--stalled 0,8,16,50,200]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/files/folders.h"
#include "base/json/json_util.h"
#include "capture/bridge/browser_bridge.h"
#include "capture/bridge/captured_page.h"
#include "capture/bridge/tests/fake_bridge_app.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "tests/support/loopback_client.h"
#include "tests/support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* kOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

int arg_int(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; i++)
    if (!std::strcmp(argv[i], name)) return std::atoi(argv[i + 1]);
  return fallback;
}

struct Phase {
  int ok = 0;
  double seconds = 0;
  std::vector<double> latencies_ms;
};

// Runs `total` requests spread over `connections` client threads; request i is
// made by make(i) and counts as done when its reply matches `want`.
template <typename Make>
Phase run_phase(uint16_t port, int connections, int total, Make make, const std::string& want) {
  std::atomic<int> next = 0;
  std::atomic<int> ok = 0;
  std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; c++) {
    threads.emplace_back([&, c] {
      for (int i = next++; i < total; i = next++) {
        std::string req = make(i);
        auto t0 = Clock::now();
        std::string reply = vorn::testing::loopback_exchange(port, req);
        lat[static_cast<size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (vorn::testing::reply_status(reply) == 200 && vorn::testing::reply_body(reply) == want)
          ok++;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  Phase p;
  p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  p.ok = ok;
  for (auto& l : lat) p.latencies_ms.insert(p.latencies_ms.end(), l.begin(), l.end());
  std::sort(p.latencies_ms.begin(), p.latencies_ms.end());
  return p;
}

void report(const char* what, int total, const Phase& p) {
  auto pct = [&](double q) {
    if (p.latencies_ms.empty()) return 0.0;
    return p.latencies_ms[std::min(p.latencies_ms.size() - 1,
                                   static_cast<size_t>(q * static_cast<double>(p.latencies_ms.size())))];
  };
  std::printf("%-8s %5d requests, %5d ok, %.3f s, %8.0f requests/s, p50 %.2f ms, p99 %.2f ms\n",
              what, total, p.ok, p.seconds, total / p.seconds, pct(0.5), pct(0.99));
}

std::vector<int> arg_list(int argc, char** argv, const char* name, const char* fallback) {
  std::string text = fallback;
  for (int i = 1; i + 1 < argc; i++)
    if (!std::strcmp(argv[i], name)) text = argv[i + 1];
  std::vector<int> out;
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) out.push_back(std::atoi(text.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return out;
}

// Opens `stalled` connections that each send one byte a second inside their
// headers and never finish, and times 40 status requests made one after
// another meanwhile (starting once every stalled connection is open and has
// been served a first byte).
void stalled_phase(uint16_t port, int stalled, const std::string& status_req) {
  std::vector<int> fds;
  for (int i = 0; i < stalled; i++) {
    int fd = vorn::testing::loopback_connect(port);
    if (fd < 0) break;
    vorn::testing::send_all(fd, "GET /status HTTP/1.1\r\nX-Slow: ");
    fds.push_back(fd);
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    while (!done) {
      for (int fd : fds) vorn::testing::send_all(fd, "a");
      for (int i = 0; i < 10 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> ms;
  int ok = 0;
  for (int i = 0; i < 40; i++) {
    auto t0 = Clock::now();
    std::string reply = vorn::testing::loopback_exchange(port, status_req, 120000);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (vorn::testing::reply_status(reply) == 200) ok++;
  }
  done = true;
  trickle.join();
  for (int fd : fds) ::close(fd);
  std::sort(ms.begin(), ms.end());
  std::printf("stalled %4zu clients: 40 status requests, %2d ok, p50 %.2f ms, max %.2f ms\n",
              fds.size(), ok, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: bridge_load [--connections 50] [--status 1000] [--pages 200] [--sessions 0]\n"
                  "                   [--stalled 0,8,16,50,200]\n"
                  "Load test of the browser-extension bridge in a temporary home; --stalled lists\n"
                  "the numbers of stalled clients to time ordinary requests against.\n");
      return 0;
    }
  }
  int connections = arg_int(argc, argv, "--connections", 50);
  int statuses = arg_int(argc, argv, "--status", 1000);
  int pages = arg_int(argc, argv, "--pages", 200);
  int sessions = arg_int(argc, argv, "--sessions", 0);
  std::vector<int> stalled_counts = arg_list(argc, argv, "--stalled", "0,8,16,50,200");

  vorn::testing::TempHome home;
  if (sessions > 0) {
    std::optional<vorn::Db> db = vorn::open_index();
    if (!db) return std::fprintf(stderr, "bridge_load: cannot open the index\n"), 1;
    for (int i = 0; i < sessions; i++) {
      vorn::Session s;
      s.session_id = "s" + std::to_string(i);
      s.source = "claude-code";
      s.ended_at = i;
      vorn::put_session(*db, s);
      vorn::put_messages(*db, s.session_id,
                         {{"You", "Always use pnpm, never npm."}, {"Assistant", "Noted."}}, "fp");
    }
  }

  // The application's workers keep a connection to the index for their whole
  // life; so does this run, or every request would be the first to open the
  // file and the last to close it.
  std::optional<vorn::Db> kept = vorn::open_index();

  vorn::testing::FakeBridgeApp app;
  vorn::BridgeOptions options;
  options.port = 0;
  auto bridge = vorn::spawn_bridge(app, options);
  if (!bridge) return std::fprintf(stderr, "bridge_load: %s\n", bridge.error().c_str()), 1;
  uint16_t port = (*bridge)->port();
  std::string head_host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " + kOrigin + "\r\n";

  std::string status_req = "GET /status HTTP/1.1\r\n" + head_host + "\r\n";
  std::string status_want = "{\"running\":true,\"conversations\":" + std::to_string(sessions) +
                            ",\"rules\":0}";
  Phase st = run_phase(port, connections, statuses, [&](int) { return status_req; }, status_want);
  report("status", statuses, st);

  Phase pg = run_phase(
      port, connections, pages,
      [&](int i) {
        vorn::json v = {{"source", "ChatGPT"},
                        {"title", "Load test"},
                        {"text", "You:\nquestion " + std::to_string(i) + "\n\nAssistant:\n" +
                                     std::string(2000, 'a')},
                        {"capturedAt", 1700000000000}};
        std::string body = vorn::json_dump(v);
        return "POST /conversation HTTP/1.1\r\n" + head_host +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
      },
      "ok");
  report("pages", pages, pg);
  for (int n : stalled_counts) stalled_phase(port, n, status_req);
  (*bridge)->stop();

  // Every page saved once: as many files as pages, each text distinct.
  std::set<std::string> texts;
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(*vorn::captured_dir())) {
    files++;
    texts.insert(vorn::testing::read_file(e.path().string()));
  }
  std::set<std::string> others;
  for (const auto& e : fs::directory_iterator(*vorn::data_dir())) {
    std::string name = e.path().filename().string();
    if (name != "captured" && name != "index.sqlite" && name != "index.sqlite-wal" &&
        name != "index.sqlite-shm")
      others.insert(name);
  }
  bool good = st.ok == statuses && pg.ok == pages && files == static_cast<size_t>(pages) &&
              texts.size() == static_cast<size_t>(pages) && others.empty() &&
              app.events_copy().size() == static_cast<size_t>(pages);
  std::printf("captured files: %zu (distinct texts %zu), other files in the data folder: %zu -> %s\n",
              files, texts.size(), others.size(), good ? "OK" : "FAILED");
  return good ? 0 : 1;
}
