/*
 * Lists processes by scanning the numeric entries of a proc folder. Each one's executable is taken
 * from its exe link, else its cmdline, else its comm. The executable's file name is then mapped to
 * a known browser name or kept as it is. Results come out ordered by process id.
 */
#include "platform/system/processes.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace vorn::platform {

namespace {

struct KnownExecutable {
  std::string_view file;
  std::string_view name;
};

// Executable file names of the browsers as Linux packages install them.
constexpr KnownExecutable kKnownExecutables[] = {
    {"chrome", "Google Chrome"},        {"google-chrome", "Google Chrome"},
    {"google-chrome-stable", "Google Chrome"},
    {"chromium", "Chromium"},           {"chromium-browser", "Chromium"},
    {"brave", "Brave Browser"},         {"brave-browser", "Brave Browser"},
    {"msedge", "Microsoft Edge"},       {"microsoft-edge", "Microsoft Edge"},
    {"vivaldi-bin", "Vivaldi"},         {"vivaldi", "Vivaldi"},
};

// Reads 4 KiB at a time until end of file or until 64 KiB are held, so a huge file cannot grow the
// result without bound.
std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  char buf[4096];
  while (in && out.size() < 64 * 1024) {
    in.read(buf, sizeof buf);
    out.append(buf, static_cast<size_t>(in.gcount()));
  }
  return out;
}

std::string executable_of(const std::string& dir) {
  char buf[4096];
  // One byte of the buffer is held back, and n must be positive; an unreadable link falls through
  // to cmdline.
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string target(buf, static_cast<size_t>(n));
    // A program replaced by an upgrade while it runs still is that program.
    constexpr std::string_view kDeleted = " (deleted)";
    // For example, "/usr/bin/chromium (deleted)" becomes "/usr/bin/chromium".
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return target;
  }
  std::string cmdline = read_small_file(dir + "/cmdline");
  // cmdline separates arguments with NUL bytes, so the text before the first NUL is the program as
  // it was invoked.
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (!first.empty()) return first;
  std::string comm = read_small_file(dir + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  return comm;
}

}  // namespace

std::string application_name(std::string_view executable) {
  size_t slash = executable.rfind('/');
  std::string_view file = slash == std::string_view::npos ? executable : executable.substr(slash + 1);
  for (const KnownExecutable& k : kKnownExecutables)
    if (k.file == file) return std::string(k.name);
  return std::string(file);
}

std::vector<RunningProcess> list_processes(const std::string& proc_root) {
  std::vector<int32_t> pids;
  if (DIR* d = opendir(proc_root.c_str())) {
    while (dirent* ent = readdir(d)) {
      std::string_view name = ent->d_name;
      int32_t pid = 0;
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      // Only names made wholly of digits with a positive value count, so "self" and "12a" are
      // skipped.
      if (ec == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
    }
    closedir(d);
  }
  std::sort(pids.begin(), pids.end());
  std::vector<RunningProcess> out;
  for (int32_t pid : pids) {
    std::string exe = executable_of(proc_root + "/" + std::to_string(pid));
    if (exe.empty()) continue;
    out.push_back(RunningProcess{pid, application_name(exe)});
  }
  return out;
}

}  // namespace vorn::platform
