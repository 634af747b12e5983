/*
 * Starts a python3 child that opens the database, begins a transaction and reads sqlite_master so
 * that it holds a read snapshot. It then talks to the test through empty files in a private
 * temporary folder: it creates holding, waits for release, commits, creates released and waits for
 * leave. The destructor writes release and leave, waits up to 2000 × 5 ms = 10 s for the child to
 * exit, then kills it and removes the folder.
 */
#include "tests/support/held_reader.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace vorn::testing {

namespace {

// The reader: in its transaction it says so with a file, lets go when a file
// appears (and says so), and leaves when a third one does.
constexpr char kScript[] = R"py(
import os, sqlite3, sys, time
database, folder = sys.argv[1], sys.argv[2]
def wait_for(name):
    while not os.path.exists(os.path.join(folder, name)):
        time.sleep(0.005)
def say(name):
    open(os.path.join(folder, name), "w").close()
c = sqlite3.connect(database, isolation_level=None, timeout=30)
c.execute("BEGIN")
c.execute("SELECT count(*) FROM sqlite_master").fetchall()
say("holding")
wait_for("release")
c.execute("COMMIT")
say("released")
wait_for("leave")
)py";

// Waits (two minutes at most) for the file, or for the process to end
// (`pid` is then -1).
bool wait_for(const std::string& file, pid_t& pid) {
  std::error_code ec;
  // 24000 rounds of 5 ms each allow 120 s in total.
  for (int i = 0; i < 24000; i++) {
    if (std::filesystem::exists(file, ec)) return true;
    // Reaps the child. The file is checked once more, since the child may have written it just
    // before exiting.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return std::filesystem::exists(file, ec);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void say(const std::string& file) {
  if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
}

}  // namespace

HeldReader::HeldReader(const std::string& database) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-reader-XXXXXX").string();
  // If mkdtemp fails, dir_ stays empty and pid_ stays -1, so release and the destructor do
  // nothing.
  if (!mkdtemp(tmpl.data())) return;
  dir_ = tmpl;
  std::vector<std::string> args = {"/usr/bin/python3", "-c", kScript, database, dir_};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  holding_ = wait_for(dir_ + "/holding", pid_);
}

bool HeldReader::release() {
  // Works only once per reader, since holding_ is cleared below.
  if (pid_ <= 0 || !holding_) return false;
  say(dir_ + "/release");
  holding_ = false;
  return wait_for(dir_ + "/released", pid_);
}

HeldReader::~HeldReader() {
  if (pid_ > 0) {
    // Release is written as well, so a child still inside its transaction can reach the leave
    // step.
    say(dir_ + "/release");
    say(dir_ + "/leave");
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; i++) {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace vorn::testing
