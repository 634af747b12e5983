#include "recall/handover/handover_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/files/folders.h"
#include "base/files/new_file.h"
#include "base/text/ids.h"
#include "base/text/utf8.h"
#include "capture/transcripts/claude_transcripts.h"
#include "capture/transcripts/codex_sessions.h"
#include "capture/transcripts/cursor_chats.h"
#include "index/index_db.h"
#include "index/project_queries.h"
#include "index/sessions.h"
#include "index/team_settings.h"
#include "index/turn_reading.h"
#include "platform/system/downloads_dir.h"
#include "recall/handover/handover.h"
#include "recall/handover/tool_texts.h"
#include "recall/memory/profile.h"
#include "recall/outbound/outbound.h"
#include "recall/team/team_context.h"
#include "recall/text/word_chars.h"

namespace vorn {
namespace {

constexpr size_t standing_instruction_limit = 24;
constexpr size_t base_name_chars = 60;

// Instructions said in at least two projects (or sources, for conversations
// without a project): one project's habits are not the person's.
std::vector<std::string> repeated_standing_instructions(Db& db) {
  std::vector<ProfileRow> rows;
  for (GroupedLine& line : own_lines_by_project(db))
    rows.push_back(ProfileRow{std::move(line.group), std::move(line.body)});
  std::vector<std::string> out;
  for (StandingInstruction& s : extract_standing_instructions(rows, standing_instruction_limit))
    if (s.conversations >= 2) out.push_back(std::move(s.text));
  return out;
}

// Stored turns: one said block each; only the role "You" exactly is the person's.
std::vector<HandoverTurn> stored_turns(Db& db, std::string_view session_id) {
  std::vector<HandoverTurn> turns;
  for (Turn& t : session_messages(db, session_id)) {
    HandoverTurn turn;
    turn.from_assistant = t.role != "You";
    turn.blocks.push_back(said_block(std::move(t.body)));
    turns.push_back(std::move(turn));
  }
  return turns;
}

// A Claude Code transcript keeps reasoning, tool runs and results and the
// person's stops, so it is the best source when the session has one.
std::vector<HandoverTurn> transcript_turns(std::string_view session_id) {
  std::vector<HandoverTurn> turns;
  std::optional<std::vector<TranscriptMessage>> messages =
      read_claude_transcript(std::string(session_id));
  if (!messages) return turns;
  return transcript_handover_turns(*messages);
}

// The conversation as plain text from the first reader that has it; a blank
// text is not the conversation and the next reader is asked.
std::optional<std::string> reader_text(std::string_view session_id) {
  std::string id(session_id);
  for (auto reader : {read_work_history, read_cursor_composer, read_codex_session}) {
    std::optional<std::string> text = reader(id);
    if (text && !trim_unicode(*text).empty()) return text;
  }
  return std::nullopt;
}

// Teammates' standing instructions, when a team folder is set. The person's
// own context file is refreshed on the way, so teammates' next handovers
// carry what this person keeps saying; a failed write changes nothing here.
std::vector<std::pair<std::string, std::string>> team_instructions(
    Db& db, const std::vector<std::string>& standing) {
  std::vector<std::pair<std::string, std::string>> out;
  std::optional<std::string> folder = team_folder(db);
  if (!folder) return out;
  std::string name = display_name(db);
  write_standing_instructions_file(*folder, name, standing);
  for (TeamInstruction& t : team_standing_instructions(*folder, context_file_name(name)))
    out.emplace_back(std::move(t.name), std::move(t.instruction));
  return out;
}

}  // namespace

std::optional<std::string> build_handover(Db* db, std::string_view session_id,
                                          std::string_view source, std::string_view resume_point,
                                          std::string_view when, std::string_view project,
                                          bool markdown) {
  std::vector<HandoverTurn> turns = transcript_turns(session_id);
  if (turns.empty()) {
    if (!db) return std::nullopt;
    turns = stored_turns(*db, session_id);
  }
  if (turns.empty()) {
    std::optional<std::string> text = reader_text(session_id);
    if (!text) return std::nullopt;
    turns.push_back(HandoverTurn{{said_block(std::move(*text))}, false});
  }

  // Only for a conversation that was found: gathering the team's instructions
  // refreshes the person's context file in the team folder, and a handover
  // that is not made writes nothing anywhere. Without the index there are no
  // standing or team instructions; the conversation itself may still come
  // from elsewhere.
  HandoverContext context;
  context.source = std::string(source);
  context.when = std::string(when);
  context.project = std::string(project);
  context.resume_point = std::string(resume_point);
  if (db) {
    context.standing_instructions = repeated_standing_instructions(*db);
    context.team_instructions = team_instructions(*db, context.standing_instructions);
  }
  return compose_handover(turns, context, markdown);
}

std::optional<std::string> build_handover(std::string_view session_id, std::string_view source,
                                          std::string_view resume_point, std::string_view when,
                                          std::string_view project, bool markdown) {
  std::optional<Db> db = open_index();
  return build_handover(db ? &*db : nullptr, session_id, source, resume_point, when, project,
                        markdown);
}

std::string export_base_name(std::string_view title) {
  // The name is seen wherever the file goes (a chat's attachment, a synced
  // Downloads folder): it is made from the title as the gate lets it out.
  std::string kept = hyphenate_non_words(first_chars(outbound_quote(title), base_name_chars));
  std::string_view trimmed = trim_unicode(kept);
  std::string dashed(trimmed);
  for (char& ch : dashed)
    if (ch == ' ') ch = '-';
  std::string base = trim_hyphens(dashed);
  return base.empty() ? "vorn-conversation" : base;
}

std::optional<ExportedHandover> export_handover(Db* db, const std::string& folder,
                                                std::string_view session_id, std::string_view title,
                                                std::string_view source,
                                                std::string_view resume_point,
                                                std::string_view when, std::string_view project) {
  bool markdown = is_non_claude_source(source);
  std::optional<std::string> text =
      build_handover(db, session_id, source, resume_point, when, project, markdown);
  if (!text) return std::nullopt;
  std::optional<std::string> path = write_new_file(folder, export_base_name(title), ".md", *text);
  if (!path) return std::nullopt;
  return ExportedHandover{*path, split_words(*text).size()};
}

std::expected<ExportedHandover, std::string> export_to_downloads_with_reason(
    std::string_view session_id, std::string_view title, std::string_view source,
    std::string_view resume_point, std::string_view when, std::string_view project) {
  std::optional<std::string> home = home_dir();
  std::optional<std::string> config = app_support_dir();
  if (!home || !config) return std::unexpected(std::string("no home folder"));
  std::optional<Db> db = open_index();
  bool markdown = is_non_claude_source(source);
  std::optional<std::string> text =
      build_handover(db ? &*db : nullptr, session_id, source, resume_point, when, project, markdown);
  if (!text)
    return std::unexpected("no conversation " + std::string(session_id) +
                           " in the index (or the index cannot be opened)");
  size_t words = split_words(*text).size();
  std::string folder = platform::downloads_dir(*home, *config);
  std::optional<std::string> path = write_new_file(folder, export_base_name(title), ".md", *text);
  if (path) return ExportedHandover{*path, words};
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    return std::unexpected("the Downloads folder " + folder +
                           " does not exist (it is never created)");
  if (!S_ISDIR(st.st_mode))
    return std::unexpected("the Downloads folder " + folder + " is not a folder");
  if (::access(folder.c_str(), W_OK) != 0)
    return std::unexpected("the Downloads folder " + folder + " is not writable (" +
                           std::strerror(errno) + ")");
  return std::unexpected("no new file could be written in the Downloads folder " + folder);
}

std::optional<ExportedHandover> export_to_downloads(std::string_view session_id,
                                                    std::string_view title, std::string_view source,
                                                    std::string_view resume_point,
                                                    std::string_view when,
                                                    std::string_view project) {
  std::expected<ExportedHandover, std::string> out =
      export_to_downloads_with_reason(session_id, title, source, resume_point, when, project);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace vorn
