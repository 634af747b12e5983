// Test support: runs vorn-mcp (or vorn-dev) as a child process with a given
// HOME, the way an MCP client or a coding agent's hook starts it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::testing {

struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs a program from the build's bin folder with the given arguments, HOME
// and standard input (fed from a file, so it ends exactly where `input` ends).
// Extra environment entries are "NAME=value".
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& home, const std::string& input,
                       const std::vector<std::string>& extra_env = {});

// A running MCP server talked to line by line over pipes: vorn-mcp from the
// build's bin folder, or any command given as an argument vector.
class McpChild {
 public:
  McpChild(const std::string& home, const std::vector<std::string>& extra_env = {});
  McpChild(const std::vector<std::string>& argv, const std::string& home,
           const std::vector<std::string>& extra_env);
  ~McpChild();
  McpChild(const McpChild&) = delete;
  McpChild& operator=(const McpChild&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Sends one line (a line feed is added) and reads one reply line; none when
  // the server closed its output or gave no line within the time-out.
  std::optional<std::string> request(const std::string& line, int timeout_ms = 30000);
  bool send(const std::string& bytes);
  std::optional<std::string> read_line(int timeout_ms = 30000);
  // Closes our end of the server's standard output, as a client that went away.
  void close_output();
  // Waits for the exit without closing standard input; none on time-out.
  std::optional<int> wait_exit(int timeout_ms);
  // Closes standard input and waits for the exit status.
  int finish();
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string err_path_;
  std::string buffered_;
};

}  // namespace vorn::testing
