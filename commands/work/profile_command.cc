// `memory_profile`: the Home window's "How you work": the standing
// instructions found in what the person typed, each with the number of
// conversations it was said in, and the same list as one Markdown text to
// paste at the start of a new chat.
#include "commands/router/index_reading.h"
#include "commands/work/work_commands.h"
#include "index/project_queries.h"
#include "recall/memory/profile.h"

namespace vorn::commands {

namespace {

constexpr size_t kInstructionsKept = 25;

BodyResult memory_profile(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return ordered_json::array({ordered_json::array(), ""});
  FailureWatch watch;
  // Each line's conversation is its group, so a count is of conversations.
  std::vector<StandingInstruction> found =
      extract_standing_instructions(profile_rows(own_lines(*db)), kInstructionsKept);
  return index_read_answer(
      watch, ordered_json::array({standing_instructions_json(found), how_i_work_text(found)}));
}

}  // namespace

void register_profile_command(CommandTable& table) {
  table.add("memory_profile", memory_profile);
}

}  // namespace vorn::commands
