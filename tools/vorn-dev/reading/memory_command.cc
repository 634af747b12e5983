// vorn-dev memory PROJECT_PATH: the project's memory as the brief and the
// tool server paste it.
#include <cstdio>

#include "recall/memory/project_memory.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/reading/existing_index.h"

namespace vorn::dev {
namespace {

// The one positional word is the project path; none or more than one prints the usage and fails.
int run_memory(const std::vector<std::string>& args) {
  std::vector<std::string> paths = positionals(args, {});
  if (paths.size() != 1) return fail("usage: vorn-dev memory PROJECT_PATH [--json]");
  std::expected<Db, std::string> db = open_existing_index();
  if (!db) return fail(db.error());
  std::optional<ProjectMemory> memory = collect_project_memory(*db, paths[0]);
  // No memory is collected for this path, so nothing is printed and the command fails instead.
  if (!memory)
    return fail("no memory for " + paths[0] +
                ": it is not among the 200 projects with the most turns (paths match exactly)");
  // `--json` prints the record followed by a newline, while the Markdown text goes out as
  // rendered, with no newline added.
  if (has_flag(args, "--json"))
    std::printf("%s\n", json_dump(project_memory_json(*memory)).c_str());
  else
    std::fputs(render_project_memory(*memory).c_str(), stdout);
  return 0;
}

// The command is registered during static initialisation; the bool only exists so that the call
// runs.
const bool registered =
    register_command({"memory", "memory PROJECT_PATH [--json]",
                      "print the project's memory as Markdown (--json: the record)", run_memory});

}  // namespace
}  // namespace vorn::dev
