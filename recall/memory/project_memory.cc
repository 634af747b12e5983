/*
 * Gathers a project's memory from the index and renders it as Markdown or JSON.
 * collect_project_memory resolves the given path against the busiest projects' totals, then fills
 * a ProjectMemory from separate queries: assistants, titles, decisions taken from the person's own
 * lines, lines an assistant noted, the last prompt, and the opening words of the oldest recent
 * Claude Code transcript. Decisions reuse the extraction in profile.h: repeated instructions
 * first, then instructions said once, one per line. clip_to_200 collapses spaces and cuts with
 * outbound_cut, appending an ellipsis only when it cut.
 */
#include "recall/memory/project_memory.h"

#include <algorithm>

#include "base/text/one_line.h"
#include "base/text/utf8.h"
#include "capture/transcripts/claude_transcripts.h"
#include "index/project_queries.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "recall/memory/profile.h"
#include "recall/outbound/outbound.h"

namespace vorn {

namespace {

// Only projects among the 200 that project_stats returns can be resolved; any other path gives
// nullopt.
constexpr int64_t kBusiestProjects = 200;
// Caps the rows read; the cap can fall in the middle of a conversation.
constexpr size_t kPersonLines = 4000;
constexpr size_t kDecisions = 10;
constexpr int64_t kNotedLines = 6;
constexpr size_t kClipChars = 200;
// "It started with" comes from the oldest of this many newest conversations.
constexpr int64_t kOpeningSessions = 40;

// Negative totals are stored as 0 rather than wrapping to huge unsigned values.
uint64_t non_negative(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

// What the person typed in the project's conversations, newest conversation
// first, each line grouped by its conversation.
std::vector<ProfileRow> person_lines(Db& db, std::string_view project_path) {
  std::vector<ProfileRow> rows;
  // Sessions with an empty project path never match, even when the given path is empty.
  Stmt st = db.prepare(
      "SELECT session_id FROM sessions WHERE project_path = ?1 AND project_path <> '' "
      "ORDER BY ended_at DESC");
  st.bind(1, project_path);
  std::vector<std::string> sessions;
  while (st.next()) sessions.push_back(st.text(0));
  for (const std::string& id : sessions) {
    for (Turn& t : session_messages(db, id)) {
      if (t.role != "You") continue;
      // The check comes before the push, so at most 4000 rows are returned, ending the walk across
      // all remaining sessions.
      if (rows.size() >= kPersonLines) return rows;
      rows.push_back(ProfileRow{id, std::move(t.body)});
    }
  }
  return rows;
}

// Repeated sentences first (said in two or more conversations), then filled
// up with sentences said once, at most one per line, none with the same words
// as one already chosen.
std::vector<Decision> decisions_of(const std::vector<ProfileRow>& rows) {
  std::vector<Decision> out;
  std::vector<std::vector<std::string>> chosen_words;
  // The extraction is capped at 10 before the repeat filter, so fewer than 10 repeated sentences
  // may survive and the rest is filled below.
  for (StandingInstruction& s : extract_standing_instructions(rows, kDecisions)) {
    if (s.conversations < 2) continue;
    chosen_words.push_back(sentence_word_keys(s.text));
    out.push_back(Decision{std::move(s.text), s.conversations});
  }
  for (const ProfileRow& row : rows) {
    if (out.size() >= kDecisions) break;
    // Rows come newest conversation first, and at most one sentence is taken from each row.
    if (!looks_typed_by_person(row.text)) continue;
    for (std::string& sentence : split_sentences(row.text)) {
      if (!is_instruction_like(sentence)) continue;
      std::vector<std::string> words = sentence_word_keys(sentence);
      // Unlike the standing extraction, which needs two word keys, a single key is enough here.
      if (words.empty()) continue;
      // Word sets are compared whole: "Always use pnpm" and "Use pnpm" both give ["pnpm"], so the
      // second is skipped.
      if (std::find(chosen_words.begin(), chosen_words.end(), words) != chosen_words.end())
        continue;
      chosen_words.push_back(std::move(words));
      out.push_back(Decision{std::move(sentence), 1});
      break;
    }
  }
  return out;
}

std::vector<Noted> noted_lines(Db& db, std::string_view project_path) {
  std::vector<Noted> out;
  Stmt st = db.prepare(
      "SELECT text, source, recorded_at FROM noted WHERE project_path = ?1 "
      "ORDER BY recorded_at DESC LIMIT ?2");
  st.bind(1, project_path).bind(2, kNotedLines);
  while (st.next()) out.push_back(Noted{st.text(0), st.text(1), st.int64(2)});
  return out;
}

std::string last_prompt_of(Db& db, std::string_view project_path) {
  Stmt st = db.prepare(
      "SELECT last_prompt FROM transcript_digest WHERE project = ?1 AND last_prompt <> '' "
      "ORDER BY ended_at DESC LIMIT 1");
  st.bind(1, project_path);
  if (!st.next()) return "";
  return clip_to_200(st.text_view(0));
}

// The person's first typed words in the oldest of the project's 40 newest
// conversations, when that one is a Claude Code transcript.
std::string opened_with(Db& db, std::string_view project_path) {
  Stmt st = db.prepare(
      "SELECT session_id, source FROM sessions WHERE project_path = ?1 "
      "ORDER BY ended_at DESC LIMIT ?2");
  // Sessions come newest first, so the last row read is the oldest of the 40 newest, or the oldest
  // of all when there are fewer.
  st.bind(1, project_path).bind(2, kOpeningSessions);
  std::optional<std::string> oldest;
  while (st.next()) oldest = st.text(0);
  if (!oldest) return "";
  std::optional<std::vector<TranscriptMessage>> messages = read_claude_transcript(*oldest);
  // No transcript read for that id, including one that is not Claude Code, leaves this empty.
  if (!messages) return "";
  for (const TranscriptMessage& message : *messages) {
    if (message.from_assistant) continue;
    std::string joined;
    bool first = true;
    for (const TranscriptBlock& b : message.blocks) {
      if (b.kind != TranscriptBlockKind::SAID) continue;
      // Said blocks are joined with single blanks; other block kinds are left out.
      if (!first) joined += " ";
      joined += b.text;
      first = false;
    }
    // A turn of tool results alone joins to nothing, which passes: the walk
    // ends there with nothing to quote.
    if (looks_typed_by_person(joined)) return clip_to_200(joined);
  }
  return "";
}

}  // namespace

std::string clip_to_200(std::string_view text) {
  std::string joined = collapse_spaces(text);
  // Text of 200 characters or fewer is returned whole, with no ellipsis.
  if (char_count(joined) <= kClipChars) return joined;
  std::string cut = outbound_cut(joined, kClipChars);
  std::string out(trim_unicode_end(cut));
  // Trailing blanks left by the cut are trimmed before the ellipsis is added.
  return out + "…";
}

namespace {

// The busiest projects' totals for the path as stored, or as the outbound
// gate shows it; the stored path wins when both could match.
std::optional<ProjectStat> project_stat_for(Db& db, std::string_view given) {
  std::vector<ProjectStat> projects = project_stats(db, kBusiestProjects);
  // The stored path is tried against every project before any quoted form, so an exact stored
  // match wins over an earlier quoted one.
  for (ProjectStat& p : projects)
    if (p.project_path == given) return std::move(p);
  for (ProjectStat& p : projects)
    if (outbound_quote(p.project_path) == given) return std::move(p);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> known_project_path(Db& db, std::string_view given) {
  std::optional<ProjectStat> stat = project_stat_for(db, given);
  if (!stat) return std::nullopt;
  // The stored form is returned even when the caller gave the quoted form.
  return std::move(stat->project_path);
}

std::optional<ProjectMemory> collect_project_memory(Db& db, std::string_view given_path) {
  std::optional<ProjectStat> stat = project_stat_for(db, given_path);
  if (!stat) return std::nullopt;
  // Points into `stat`, which lives until the function returns.
  std::string_view project_path = stat->project_path;

  ProjectMemory m;
  m.name = stat->project;
  m.path = stat->project_path;
  m.conversations = non_negative(stat->conversations);
  m.turns = non_negative(stat->turns);
  m.minutes = non_negative(stat->minutes);
  m.assistants = project_sources(db, project_path);
  m.recent_work = project_titles(db, project_path);
  m.decisions = decisions_of(person_lines(db, project_path));
  m.noted = noted_lines(db, project_path);
  m.last_on = last_prompt_of(db, project_path);
  m.opened_with = opened_with(db, project_path);
  return m;
}

std::string render_project_memory(const ProjectMemory& m) {
  // Every value stays on its own line: a title or a noted sentence holding a
  // line break must not read as a heading or an item of its own.
  std::string out = "# What I am working on: " + on_one_line(m.name) + "\n\n";
  // Stands in when no source is known for the project.
  std::string across = "one assistant";
  if (!m.assistants.empty()) {
    across.clear();
    for (size_t i = 0; i < m.assistants.size(); i++) {
      if (i > 0) across += ", ";
      across += m.assistants[i];
    }
  }
  // Hours use integer division: 119 minutes print as "about 1 hours".
  out += std::to_string(m.conversations) + " conversations across " + across + ", " +
         std::to_string(m.turns) + " exchanges, about " + std::to_string(m.minutes / 60) +
         " hours of work.\n\n";
  if (!m.opened_with.empty()) out += "It started with: " + on_one_line(m.opened_with) + "\n\n";
  if (!m.last_on.empty()) out += "Where it got to: " + on_one_line(m.last_on) + "\n\n";
  if (!m.recent_work.empty()) {
    out += "## What has been worked on\n\n";
    for (const std::string& title : m.recent_work) out += "- " + on_one_line(title) + "\n";
    out += "\n";
  }
  if (!m.decisions.empty()) {
    out +=
        "## Decided along the way\n\n"
        "Their own sentences about this project, newest first, never paraphrased. The number is "
        "how many separate conversations said it. A 1 is something decided once, not something "
        "weaker.\n\n";
    for (const Decision& d : m.decisions)
      out += "- " + on_one_line(d.text) + " (" + std::to_string(d.conversations) + "x)\n";
    out += "\n";
  }
  if (!m.noted.empty()) {
    out +=
        "## Recorded by an assistant\n\n"
        "Not their words. An AI working on this project wrote these down, and they carry no count "
        "because there is no honest one to give.\n\n";
    for (const Noted& n : m.noted)
      out += "- " + on_one_line(n.text) + " (" +
             (n.source.empty() ? "an assistant" : on_one_line(n.source)) + ")\n";
    out += "\n";
  }
  out +=
      "Everything above the recorded section is quoted, word for word, from conversations already "
      "on this machine. None of it was generated.\n";
  return out;
}

// Unlike the Markdown rendering, values go out as stored, with no on_one_line folding.
ordered_json project_memory_json(const ProjectMemory& m) {
  ordered_json decisions = ordered_json::array();
  for (const Decision& d : m.decisions)
    decisions.push_back(ordered_json{{"text", d.text}, {"conversations", d.conversations}});
  ordered_json noted = ordered_json::array();
  for (const Noted& n : m.noted)
    noted.push_back(
        ordered_json{{"text", n.text}, {"source", n.source}, {"recordedAt", n.recorded_at}});
  ordered_json out = ordered_json::object();
  out["name"] = m.name;
  out["path"] = m.path;
  out["openedWith"] = m.opened_with;
  out["lastOn"] = m.last_on;
  out["decisions"] = std::move(decisions);
  out["noted"] = std::move(noted);
  out["recentWork"] = m.recent_work;
  out["assistants"] = m.assistants;
  out["conversations"] = m.conversations;
  out["turns"] = m.turns;
  out["minutes"] = m.minutes;
  return out;
}

}  // namespace vorn
