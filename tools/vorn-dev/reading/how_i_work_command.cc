// vorn-dev how-i-work: the person's standing instructions, as the profile
// command draws them from everything they typed.
#include <cstdio>

#include "index/project_queries.h"
#include "recall/memory/profile.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/reading/existing_index.h"

namespace vorn::dev {
namespace {

// This is the most instructions passed on to extraction.
constexpr size_t kProfileLimit = 25;

int run_how_i_work(const std::vector<std::string>& args) {
  std::expected<Db, std::string> db = open_existing_index();
  if (!db) return fail(db.error());
  // The person's own lines are read from the index, turned into profile rows and reduced to at
  // most kProfileLimit instructions.
  std::vector<StandingInstruction> rules =
      extract_standing_instructions(profile_rows(own_lines(*db)), kProfileLimit);
  // --json is checked before the empty case, so an empty list is still printed as JSON.
  if (has_flag(args, "--json")) {
    std::printf("%s\n", json_dump(standing_instructions_json(rules)).c_str());
    return 0;
  }
  // Finding no instructions is not a failure: the note goes to standard error, standard output
  // stays empty, and the exit is 0.
  if (rules.empty()) {
    std::fprintf(stderr, "vorn-dev: no standing instructions found\n");
    return 0;
  }
  std::fputs(how_i_work_text(rules).c_str(), stdout);
  return 0;
}

const bool registered = register_command(
    {"how-i-work", "how-i-work [--json]",
     "print the standing instructions (\"How I work\"); --json lists them with their counts",
     run_how_i_work});

}  // namespace
}  // namespace vorn::dev
