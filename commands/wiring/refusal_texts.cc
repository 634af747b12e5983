/*
 * Builds the sentences shown when an MCP client's file or Claude Code's settings could not be
 * changed, with one switch over ConfigRefusal for each target. Both switches fall through to the
 * unreadable sentence after the switch, so kUnreadable and any unlisted value get it. The hook
 * texts name the fixed path ~/.claude/settings.json. The client texts name only the client passed
 * in.
 */
#include "commands/wiring/refusal_texts.h"

namespace vorn::commands {

namespace {

// The page's sentence for a file that is not JSON (and, for the hook, a
// build without its helper) predates the others and stays word for word.
constexpr std::string_view kRecallNotJson =
    "Could not change Claude Code's settings. Either Vorn's helper is missing from this build, "
    "or ~/.claude/settings.json is not valid JSON.";

}  // namespace

std::string connect_refusal_text(std::string_view client, ConfigRefusal why) {
  // Every client sentence starts with this prefix, then gives the reason. For example, "Could not
  // add Vorn to Cursor. Its config file " is followed by "is read-only, …".
  std::string start = "Could not add Vorn to " + std::string(client) + ". Its config file ";
  constexpr std::string_view kPaste = "paste the block below into it yourself.";
  switch (why) {
    case ConfigRefusal::kNotJson:
      return start + "is not valid JSON, so it was left untouched. Fix the file, or " +
             std::string(kPaste);
    case ConfigRefusal::kWrongShape:
      return start + "is JSON, but not laid out the way " + std::string(client) +
             " writes it, so it was left untouched. Fix the file, or " + std::string(kPaste);
    case ConfigRefusal::kReadOnly:
      return start + "is read-only, so it was left untouched. Make it writable, or " +
             std::string(kPaste);
    // Only waiting is advised here; unlike most cases, pasting the block is not offered.
    case ConfigRefusal::kInUse:
      return start +
             "is in use: another program was writing it just then, so it was left "
             "untouched. Try again in a moment.";
    case ConfigRefusal::kKeepsChanging:
      return start + "keeps changing, so it was left untouched. Quit " + std::string(client) +
             " and try again, or " + std::string(kPaste);
    case ConfigRefusal::kHardLinked:
      return start +
             "has a second name (a hard link) that rewriting it would cut off, so it "
             "was left untouched. Make the other name a symbolic link, or " +
             std::string(kPaste);
    // As with kInUse, no paste block is suggested.
    case ConfigRefusal::kNotWritten:
      return start + "could not be written, so it was left as it was.";
    case ConfigRefusal::kUnreadable:
      break;
  }
  return start + "could not be read, so it was left untouched.";
}

std::string connect_no_tool_server_text(std::string_view client) {
  return "Could not add Vorn to " + std::string(client) +
         ". Vorn's helper is missing from this build, so there is nothing for it to start.";
}

// Unlike the client texts, no case here offers a block to paste; each says to try again or leaves
// it there.
std::string recall_refusal_text(ConfigRefusal why) {
  std::string start = "Could not change Claude Code's settings. ~/.claude/settings.json ";
  switch (why) {
    case ConfigRefusal::kNotJson:
      // This returns the shared sentence whole, without the prefix, so it reads the same as
      // recall_no_tool_server_text.
      return std::string(kRecallNotJson);
    case ConfigRefusal::kWrongShape:
      return start +
             "is JSON, but not laid out the way Claude Code writes it, so it was left "
             "untouched.";
    case ConfigRefusal::kReadOnly:
      return start + "is read-only, so it was left untouched. Make it writable and try again.";
    case ConfigRefusal::kInUse:
      return start +
             "is in use: another program was writing it just then, so it was left "
             "untouched. Try again in a moment.";
    case ConfigRefusal::kKeepsChanging:
      return start + "keeps changing, so it was left untouched. Quit Claude Code and try again.";
    case ConfigRefusal::kHardLinked:
      return start +
             "has a second name (a hard link) that rewriting it would cut off, so it "
             "was left untouched. Make the other name a symbolic link and try again.";
    case ConfigRefusal::kNotWritten:
      return start + "could not be written, so it was left as it was.";
    case ConfigRefusal::kUnreadable:
      break;
  }
  return start + "could not be read, so it was left untouched.";
}

// A missing tool server gets the same sentence as a file that is not JSON, because that sentence
// names both causes.
std::string recall_no_tool_server_text() { return std::string(kRecallNotJson); }

}  // namespace vorn::commands
