// Handovers shared through the team folder: leaving one there, listing the
// team's, and reading one back for the clipboard with the reader's own
// standing instructions in front (the handover speaks for the sender; the
// assistant that receives it next works for the reader).
#include <string_view>

#include "base/text/utf8.h"
#include "capture/indexing/recent_work.h"
#include "commands/team/current_team.h"
#include "commands/team/team_commands.h"
#include "index/project_queries.h"
#include "recall/handover/handover_export.h"
#include "recall/memory/profile.h"
#include "recall/team/team_shared_files.h"

namespace vorn::commands {

namespace {

// The reader's instructions considered, and how many separate conversations
// must have said one for it to count.
constexpr size_t kReaderInstructions = 8;
constexpr uint32_t kRepeatedIn = 2;

constexpr std::string_view kReaderPreamble =
    "# How the person picking this up works\n\n"
    "This conversation happened on somebody else's machine. These are the standing instructions "
    "of the person handing it to you now, and they take precedence over anything the original "
    "assistant was told.\n\n";

BodyResult share_handover(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<std::string> folder = current_team_folder(ctx);
  if (!folder) return false;
  const std::string& session_id = args.string("sessionId");
  std::string resume = args.string("resumePoint");
  if (trim_unicode(resume).empty()) {
    std::optional<WorkItem> item = find_recent_work(session_id);
    resume = item ? item->last_prompt : "";
  }
  // Shared handovers are always Markdown: teammates use any assistant.
  std::optional<std::string> text =
      build_handover(session_id, args.string("source"), resume, args.string("when"),
                     args.string("project"), /*markdown=*/true);
  if (!text) return false;
  return write_team_handover_file(*folder, current_display_name(ctx), args.string("title"),
                                  args.string("source"), session_id, ctx.clock->now_ms(), *text)
      .has_value();
}

BodyResult team_handovers(const CommandArgs&, const CommandContext& ctx) {
  ordered_json out = ordered_json::array();
  std::optional<std::string> folder = current_team_folder(ctx);
  if (!folder) return out;
  for (const TeamHandoverEntry& e :
       list_team_handovers(*folder, team_member_slug(current_display_name(ctx))))
    out.push_back(ordered_json{
        {"who", e.who}, {"title", e.title}, {"when", e.when}, {"path", e.path}, {"mine", e.mine}});
  return out;
}

// The reader's standing instructions: said in at least two conversations.
std::vector<std::string> reader_instructions(Db& db) {
  std::vector<std::string> out;
  for (StandingInstruction& s :
       extract_standing_instructions(profile_rows(own_lines(db)), kReaderInstructions))
    if (s.conversations >= kRepeatedIn) out.push_back(std::move(s.text));
  return out;
}

BodyResult read_team_handover(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<std::string> folder = current_team_folder(ctx);
  if (!folder) return nullptr;
  std::optional<std::string> body =
      read_team_shared_body(*folder, kTeamHandoversFolder, args.string("path"));
  if (!body) return nullptr;
  std::optional<Db> db = ctx.index->open();
  if (!db) return ordered_json(*body);
  std::vector<std::string> instructions = reader_instructions(*db);
  if (instructions.empty()) return ordered_json(*body);
  std::string text(kReaderPreamble);
  for (size_t i = 0; i < instructions.size(); i++) {
    if (i > 0) text += '\n';
    text += "- " + instructions[i];
  }
  return ordered_json(text + "\n\n---\n\n" + *body);
}

}  // namespace

void register_team_handover_commands(CommandTable& table) {
  table.add("share_handover", share_handover);
  table.add("team_handovers", team_handovers);
  table.add("read_team_handover", read_team_handover);
}

}  // namespace vorn::commands
