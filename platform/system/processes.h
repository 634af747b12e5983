// Running processes, read from /proc (where another desktop would run `ps`),
// and the names of the applications a person knows them by. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

struct RunningProcess {
  int32_t pid = 0;
  // The application's name: what a person knows it by ("Google Chrome",
  // "Chromium"), or the executable's file name when the program is not one
  // the platform knows.
  std::string name;
};

// Every process under `proc_root` whose folder name is a process id, ordered
// by id. The executable is the target of "exe", else the first word of
// "cmdline", else "comm"; processes that show none of them are left out.
std::vector<RunningProcess> list_processes(const std::string& proc_root = "/proc");

// The application name for an executable path: browsers by the name their
// makers give them ("/opt/google/chrome/chrome" is "Google Chrome",
// "/usr/lib/chromium/chromium" is "Chromium"), anything else by its file name.
std::string application_name(std::string_view executable);

}  // namespace vorn::platform
