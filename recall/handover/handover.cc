/*
 * Builds a handover document that lets an assistant carry on a conversation held somewhere else.
 * compose_handover asks select_turns which turns fit handover_budget_chars, renders the kept ones
 * as Markdown or as escaped tagged text, and places them between an instructions header and a
 * closing reminder. header reads the same keep flags to say what the kept turns contain, then adds
 * standing and team instructions, a summary from summary_lines, and the resume point unless the
 * summary already quotes it. Page sources get wording that warns the record may begin
 * mid-conversation. The finished text is forced to valid UTF-8 and handed to outbound_document.
 */
#include "recall/handover/handover.h"

#include <optional>

#include "base/text/utf8.h"
#include "recall/handover/selection.h"
#include "recall/memory/profile.h"
#include "recall/outbound/outbound.h"

namespace vorn {
namespace {

// Opening for file sources; header chooses between this and the page variant with is_page_source,
// and each ends in a space because a sentence naming the source follows directly.
constexpr std::string_view file_what_this_is =
    "WHAT THIS IS\n\nA complete record of a conversation that happened somewhere else, given to "
    "you so it can carry "
    "on here. ";
constexpr std::string_view page_what_this_is =
    "WHAT THIS IS\n\nA record of a conversation that happened somewhere else, given to you so it "
    "can carry on here. "
    "It was read from the page rather than from a file, so it holds what was loaded at the time. "
    "If it seems to "
    "begin mid-thought, it does, and the earlier part was never on screen to be read. Say so "
    "rather than guessing "
    "at it. ";
constexpr std::string_view they_were_there =
    "\n\nThey were there for all of it. Do not summarise it back to them; that spends the turn on "
    "something they "
    "already know.\n";
constexpr std::string_view who_you_are_talking_to =
    "\nWHO YOU ARE TALKING TO\n\nStanding instructions this person has given assistants before, in "
    "their own "
    "words. Apply them here unless they say otherwise.\n\n";
constexpr std::string_view how_this_team_works =
    "\nHOW THIS TEAM WORKS\n\nStanding instructions from the people this person works with, in "
    "their own words. "
    "Follow them unless this person says otherwise.\n\n";
constexpr std::string_view what_you_can_do =
    "\n\nWHAT YOU CAN DO WITH IT\n\nWhatever they ask for next. Most often that is picking the "
    "work up from where "
    "it stopped, so if they say nothing in particular, do that and say what you would do "
    "next.\n\nBut do not assume "
    "this is a coding task, or a task at all. They may want to argue with a decision in here, ask "
    "what you would "
    "have done differently, take the thinking somewhere new, or simply talk about it. Answer what "
    "they actually "
    "ask.\n\nWhere a decision was revisited later, the later one stands.\n";
// Appended by header only when kept_reasoning finds a REASONING block in a kept turn, so dropped
// reasoning never triggers it.
constexpr std::string_view reasoning_notice =
    "\nSome of what follows is the assistant's private reasoning, marked as not visible. The "
    "person never read it. "
    "Where it disagrees with what was actually replied, the reply is what was decided, and do not "
    "quote the "
    "reasoning back to them as though they had seen it.\n";
// Closing texts are chosen by the same is_page_source test as the openings, and closing_line may
// append the resume point after either.
constexpr std::string_view file_closing =
    "That was the whole of it. Carry on from where it stops rather than summarising it back. They "
    "were there for "
    "all of it.";
constexpr std::string_view page_closing =
    "That is as much as was on the page. Carry on from where it stops rather than summarising it "
    "back. They were "
    "there for all of it, including whatever came before this.";

// How many characters of the resume point must already appear in the summary
// for it not to be repeated there.
constexpr size_t resume_match_chars = 60;

// Copies each run of ordinary bytes with one append and replaces only &, < and >. Example: for
// "a<b", the '<' at index 1 appends "a" and "&lt;" and sets from to 2, and the append after the
// loop adds "b".
void append_escaped(std::string& out, std::string_view text) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      default:
        continue;
    }
    out.append(text.substr(from, i - from));
    out += entity;
    from = i + 1;
  }
  // The tail after the last special character, or the whole text when there was none.
  out.append(text.substr(from));
}

// Appends the text escaped in the tagged rendering, as it is in Markdown.
void append_text(std::string& out, std::string_view text, bool markdown) {
  if (markdown)
    out.append(text);
  else
    append_escaped(out, text);
}

// keep is indexed like turns and must be at least as long; only kept turns count, so the clause
// describes what the reader actually receives. No kinds gives an empty string, one gives " It
// includes X.", and two or three are joined with "; " after a colon, always in the order
// reasoning, tools, stops.
std::string includes_clause(const std::vector<HandoverTurn>& turns, const std::vector<bool>& keep) {
  bool reasoning = false, tools = false, stopped = false;
  for (size_t i = 0; i < turns.size(); ++i) {
    if (!keep[i]) continue;
    for (const HandoverBlock& b : turns[i].blocks) {
      reasoning = reasoning || b.kind == HandoverBlockKind::REASONING;
      tools = tools || b.kind == HandoverBlockKind::TOOL_RUN ||
              b.kind == HandoverBlockKind::TOOL_RESULT;
      stopped = stopped || b.kind == HandoverBlockKind::STOPPED;
    }
  }
  std::vector<std::string_view> phrases;
  if (reasoning)
    phrases.push_back("the assistant's private reasoning, which was never shown to anyone");
  if (tools) phrases.push_back("every tool it ran and what came back, including the failures");
  if (stopped) phrases.push_back("the points where the person stopped it mid-answer");
  if (phrases.empty()) return "";
  if (phrases.size() == 1) return " It includes " + std::string(phrases[0]) + ".";
  std::string joined;
  for (std::string_view p : phrases) {
    if (!joined.empty()) joined += "; ";
    joined += p;
  }
  return " It includes: " + joined + ".";
}

// The same scan as the reasoning flag in includes_clause, but it stops at the first REASONING
// block in a kept turn.
bool kept_reasoning(const std::vector<HandoverTurn>& turns, const std::vector<bool>& keep) {
  for (size_t i = 0; i < turns.size(); ++i) {
    if (!keep[i]) continue;
    for (const HandoverBlock& b : turns[i].blocks)
      if (b.kind == HandoverBlockKind::REASONING) return true;
  }
  return false;
}

std::string header(const std::vector<HandoverTurn>& turns, const std::vector<bool>& keep,
                   const HandoverContext& context, bool markdown) {
  std::string out;
  // source, when and project are appended as given in both renderings; only the instruction lists
  // and the summary pass through append_text.
  out += is_page_source(context.source) ? page_what_this_is : file_what_this_is;
  out += "It was between the person you are talking to now and ";
  out += context.source;
  out += ", ";
  out += context.when;
  if (!context.project.empty()) {
    out += ", working on ";
    out += context.project;
  }
  out += '.';
  out += includes_clause(turns, keep);
  out += they_were_there;
  if (!context.standing_instructions.empty()) {
    out += who_you_are_talking_to;
    for (const std::string& instruction : context.standing_instructions) {
      out += "- ";
      append_text(out, instruction, markdown);
      out += '\n';
    }
  }
  if (!context.team_instructions.empty()) {
    out += how_this_team_works;
    for (const auto& [member, instruction] : context.team_instructions) {
      out += "- ";
      append_text(out, member, markdown);
      out += ": ";
      append_text(out, instruction, markdown);
      out += '\n';
    }
  }
  out += "\nWHERE IT GOT TO\n\n";
  // summary_lines reads every turn, kept or not, so the opening and closing topics are reported
  // even when selection dropped those turns.
  std::string summary = summary_lines(turns);
  append_text(out, summary, markdown);
  // The resume point is compared with the summary as written, before
  // escaping: a last prompt holding "&", "<" or ">" is the same prompt.
  std::string_view resume = trim_unicode(context.resume_point);
  // Only the first resume_match_chars characters are searched for, so a long last prompt whose
  // opening the summary already quotes is not repeated.
  if (!resume.empty() &&
      summary.find(first_chars(resume, resume_match_chars)) == std::string::npos) {
    out += "\n\nThe last thing they asked was: ";
    out += resume;
  }
  out += what_you_can_do;
  if (kept_reasoning(turns, keep)) out += reasoning_notice;
  return out;
}

// Markdown output copies every text verbatim with no escaping, as append_text does for this
// rendering.
void append_markdown_turn(std::string& out, const HandoverTurn& turn) {
  out += "## ";
  out += turn.from_assistant ? "assistant" : "person";
  out += "\n\n";
  for (const HandoverBlock& b : turn.blocks) {
    switch (b.kind) {
      case HandoverBlockKind::SAID:
        out += b.text;
        out += "\n\n";
        break;
      case HandoverBlockKind::REASONING:
        out += "**Reasoning (never shown):**\n";
        out += b.text;
        out += "\n\n";
        break;
      case HandoverBlockKind::TOOL_RUN:
        out += "**Ran `";
        out += b.tool_name;
        out += "`:** `";
        out += b.input;
        out += "`\n\n";
        break;
      case HandoverBlockKind::TOOL_RESULT:
        // Success and failure differ only in the label; both put the output in a fenced block on
        // its own lines.
        out += b.failed ? "**Failed:**\n```\n" : "**Returned:**\n```\n";
        out += b.output;
        out += "\n```\n\n";
        break;
      case HandoverBlockKind::STOPPED:
        out += "**The person stopped it here.**\n\n";
        break;
    }
  }
}

// All conversation text and the tool name pass through append_escaped, so nothing from the turns
// can open or close a tag; the attribute values are fixed literals.
void append_tagged_turn(std::string& out, const HandoverTurn& turn) {
  out += turn.from_assistant ? "<turn from=\"assistant\">\n" : "<turn from=\"person\">\n";
  for (const HandoverBlock& b : turn.blocks) {
    switch (b.kind) {
      case HandoverBlockKind::SAID:
        out += "<said>";
        append_escaped(out, b.text);
        out += "</said>\n";
        break;
      case HandoverBlockKind::REASONING:
        out += "<reasoning visible=\"false\">";
        append_escaped(out, b.text);
        out += "</reasoning>\n";
        break;
      case HandoverBlockKind::TOOL_RUN:
        out += "<ran tool=\"";
        append_escaped(out, b.tool_name);
        out += "\">";
        append_escaped(out, b.input);
        out += "</ran>\n";
        break;
      case HandoverBlockKind::TOOL_RESULT:
        out += b.failed ? "<returned failed=\"true\">" : "<returned failed=\"false\">";
        append_escaped(out, b.output);
        out += "</returned>\n";
        break;
      case HandoverBlockKind::STOPPED:
        out += "<stopped-by-person/>\n";
        break;
    }
  }
  out += "</turn>\n";
}

// With dropped turns, the missing count adds silent turns to dropped ones: 2 silent and 5 dropped
// of 40 gives "7 turns of its 40 turns are not here". With only silent turns left out, they are
// reported alone with a singular or plural verb. With neither, the note is empty and
// compose_handover writes none.
std::string selection_note(const TurnSelection& sel, size_t all_turns) {
  if (sel.dropped > 0)
    return "This conversation was too long to carry whole, so " +
           turn_count_text(sel.said_nothing + sel.dropped) + " of its " +
           turn_count_text(all_turns) +
           " are not here. What is here is the conversation itself, word for word and in order. "
           "Nothing has been "
           "summarised or rewritten.";
  if (sel.said_nothing > 0)
    return turn_count_text(sel.said_nothing) +
           " that said nothing, meaning greetings and acknowledgements, " +
           (sel.said_nothing == 1 ? "was" : "were") +
           " left out. Everything else is here, word for word and in the order it happened.";
  return "";
}

}  // namespace

std::string escape_tagged(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

// Substring test after ASCII lower-casing: a key holding either of the two names anywhere, in any
// case, is not counted.
bool is_non_claude_source(std::string_view key) {
  std::string lower = ascii_lower(key);
  return lower.find("claude") == std::string::npos && lower.find("cowork") == std::string::npos;
}

// Any source other than the five listed names counts as a page, including an empty or unknown one.
bool is_page_source(std::string_view source) {
  return source != "claude-code" && source != "cowork" && source != "cursor" &&
         source != "vscode" && source != "windsurf";
}

std::string turn_count_text(size_t k) { return k == 1 ? "1 turn" : std::to_string(k) + " turns"; }

// Only person turns for which first_person_text yields a topic count as exchanges. Zero gives just
// "0 exchanges.", one gives a single topic line, and more report only the first and the last
// topic.
std::string summary_lines(const std::vector<HandoverTurn>& turns) {
  std::vector<std::string> topics;
  for (const HandoverTurn& turn : turns) {
    if (turn.from_assistant) continue;
    std::vector<std::string_view> said;
    for (const HandoverBlock& b : turn.blocks)
      if (b.kind == HandoverBlockKind::SAID) said.push_back(b.text);
    std::optional<std::string> topic = first_person_text(said);
    if (topic) topics.push_back(std::move(*topic));
  }
  size_t c = topics.size();
  std::string count = std::to_string(c) + (c == 1 ? " exchange." : " exchanges.");
  if (c == 0) return count;
  if (c == 1) return "It began and stayed on: " + topics[0] + "\n\n" + count;
  return "It opened with: " + topics.front() + "\n\nBy the end they were on: " + topics.back() +
         "\n\n" + count;
}

// The resume point is trimmed first, so one that is only white space adds nothing.
std::string closing_line(const HandoverContext& context) {
  std::string out(is_page_source(context.source) ? page_closing : file_closing);
  std::string_view resume = trim_unicode(context.resume_point);
  if (!resume.empty()) {
    out += "\n\nPick up from: ";
    out += resume;
  }
  return out;
}

std::string compose_handover(const std::vector<HandoverTurn>& turns, const HandoverContext& context,
                             bool markdown) {
  TurnSelection sel = select_turns(turns, handover_budget_chars);

  // A capacity hint only: 256 bytes for the wrapper, plus each kept turn's size and 64 bytes for
  // its markup; the string still grows past it if the estimate is short.
  size_t body_size = 256;
  for (size_t i = 0; i < turns.size(); ++i)
    if (sel.keep[i]) body_size += turn_size(turns[i].blocks) + 64;
  std::string body;
  body.reserve(body_size);
  if (!markdown) body += "<conversation>\n";
  for (size_t i = 0; i < turns.size(); ++i) {
    if (!sel.keep[i]) continue;
    if (markdown)
      append_markdown_turn(body, turns[i]);
    else
      append_tagged_turn(body, turns[i]);
  }
  if (!markdown) body += "</conversation>\n";

  std::string note = selection_note(sel, turns.size());
  std::string text;
  // 8192 bytes leaves room for the header and closing on top of the body without reallocating in
  // the common case.
  text.reserve(body.size() + 8192);
  if (markdown) {
    text += "# Continue this conversation\n\n";
    text += header(turns, sel.keep, context, markdown);
    text += "\n\n---\n\n";
    if (!note.empty()) {
      text += '_';
      text += note;
      text += "_\n\n";
    }
    text += body;
    text += "\n---\n\n# Reminder\n\n";
    text += closing_line(context);
    text += '\n';
  } else {
    // The tagged form opens and closes with an instructions element, so the closing reminder comes
    // after the whole conversation, as the Reminder section does in Markdown.
    text += "<handover>\n<instructions>\n";
    text += header(turns, sel.keep, context, markdown);
    text += "\n</instructions>\n\n";
    if (!note.empty()) {
      text += "<selection>";
      // The note holds only fixed wording and counts, but it is escaped like all other text in the
      // tagged form.
      append_escaped(text, note);
      text += "</selection>\n";
    }
    text += body;
    text += "\n<instructions>\n";
    text += closing_line(context);
    text += "\n</instructions>\n</handover>\n";
  }
  // Turns read from other programs' files may hold stray bytes; what leaves
  // here goes to files, the clipboard and other programs, so it is UTF-8.
  if (!is_valid_utf8(text)) text = sanitize_utf8(text);
  // Validation runs on the whole assembled text, so stray bytes from turns, instructions or the
  // resume point are all caught in one pass.
  return outbound_document(text, kHandoverText, markdown);
}

}  // namespace vorn
