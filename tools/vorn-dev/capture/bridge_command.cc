// vorn-dev bridge: runs the browser-extension bridge in the foreground on the
// current HOME until interrupted. What the application would do with windows,
// events and notifications is printed instead, one line each.
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "capture/bridge/browser_bridge.h"
#include "index/sources.h"
#include "recall/memory/profile.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

// Stands in for the application by printing each request the bridge makes as one line instead of
// acting on it. The one exception is counting standing instructions, which runs the real
// extraction.
class ConsoleApp : public BridgeApp {
 public:
  void expand_pill() override { say("pill: expand"); }

  void set_backdrop_shown(bool shown) override {
    say(shown ? "backdrop: show" : "backdrop: hide");
  }

  bool open_assistant_site(std::string_view id) override {
    std::optional<std::string> page = assistant_start_page(id);
    // An id with no start page is reported back as not opened.
    if (!page) return false;
    say("launch: " + *page + " (not opened by vorn-dev)");
    return true;
  }

  void notify(std::string_view title, std::string_view body) override {
    say("notify: " + std::string(title) + " | " + std::string(body));
  }

  void emit(std::string_view event, std::string_view payload_json) override {
    say("event: " + std::string(event) + " " + std::string(payload_json));
  }

  int64_t count_standing_instructions(const std::vector<OwnLine>& lines, size_t limit) override {
    return static_cast<int64_t>(extract_standing_instructions(profile_rows(lines), limit).size());
  }

 private:
  // The lock keeps lines from callers on different threads from interleaving, and the flush makes
  // each line show at once when stdout is a pipe.
  void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  std::mutex mu_;
};

int run_bridge(const std::vector<std::string>& args) {
  BridgeOptions options;
  std::string port = flag_value(args, "--port", std::to_string(kBridgePort));
  char* end = nullptr;
  unsigned long n = std::strtoul(port.c_str(), &end, 10);
  // Rejects an empty value, trailing text and anything above 65535; strtoul reads "-1" as a huge
  // number, so it is rejected too, while 0 is allowed.
  if (port.empty() || *end != '\0' || n > 65535) return fail("--port takes a number from 0 to 65535");
  options.port = static_cast<uint16_t>(n);

  // Threads started from here on leave the signals to sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before spawn_bridge so the threads it starts inherit the mask and SIGINT or SIGTERM
  // reach only sigwait, letting stop() run instead of the default action ending the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ConsoleApp app;
  auto bridge = spawn_bridge(app, options);
  if (!bridge) return fail(bridge.error());
  std::printf("bridge: listening on 127.0.0.1:%u (Ctrl+C stops it)\n", (*bridge)->port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  (*bridge)->stop();
  std::printf("bridge: stopped\n");
  return 0;
}

const bool registered = register_command(
    {"bridge", "bridge [--port N]",
     "run the browser-extension bridge in the foreground (default port 17872; 0 picks a free one)",
     run_bridge});

}  // namespace
}  // namespace vorn::dev
