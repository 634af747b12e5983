// Tool definitions, result forms and the dispatch by name.
#include "mcp/tools.h"

#include <array>

#include "base/text/utf8.h"

namespace vorn {

namespace {

struct ToolArg {
  const char* name;
  const char* description;  // nullptr: the property has no description
  bool required;
};

struct ToolDef {
  const char* name;
  const char* description;
  std::vector<ToolArg> args;
};

// Linux wording: the machine is "this computer" / "the computer" where the
// Mac build says "this Mac" / "the Mac"; every other word is the system's own.
const std::vector<ToolDef>& tool_table() {
  static const std::vector<ToolDef> table = {
      {"list_projects",
       "List the things this person is working on, busiest first, with how many conversations "
       "and how much time each has. Call this first when you do not know which project they "
       "mean.",
       {}},
      {"get_memory",
       "The full memory of one project: what it started as, where it got to, what was decided, "
       "and which assistants it was built in. Every line is quoted from the person's own words. "
       "Call this at the start of any conversation about work they have done before. Omit "
       "project_path to get the project they are most active in.",
       {{"project_path", "Absolute path, from list_projects. Optional.", false}}},
      {"search_history",
       "Search every AI conversation on this computer, including ones with other assistants, by "
       "meaning as well as by the exact words. Use it for 'have I asked this before', 'what did "
       "I decide about X', or to find a conversation to open.",
       {{"query", "Words to look for.", true}}},
      {"find_relevant",
       "The turns most relevant to a question, from every conversation with every assistant on "
       "this computer, found by meaning and quoted word for word with which assistant and which "
       "day they came from. Call it before answering anything this person may already have "
       "worked out somewhere else. Found on the computer; nothing is sent anywhere.",
       {{"query", "What you need to know, in your own words.", true},
        {"project_path", "Absolute path, from list_projects, to stay inside one project. Optional.",
         false}}},
      {"get_conversation",
       "One whole conversation, word for word, compiled the same way a Vorn handover is. Use "
       "after search_history when a result looks like the one that matters.",
       {{"session_id", "From search_history.", true}}},
      {"how_i_work",
       "This person's standing instructions, taken from sentences they have typed to assistants "
       "more than once. Conventions, stack, and how they want things done. Call it before "
       "writing code or prose for them.",
       {}},
      {"note_decision",
       "Record something decided about a project so a later conversation, in any assistant, has "
       "it. Use for conclusions the person agreed to, not for your own suggestions. Stored "
       "separately from their own words and always shown as recorded by an assistant, never as "
       "something they said.",
       {{"project_path", nullptr, true}, {"text", "One sentence. What was decided, not why.", true}}},
      {"publish_to_team",
       "Put a project's memory in the team's shared folder so colleagues inherit what was "
       "decided. Only works once a folder has been chosen in Vorn.",
       {{"project_path", nullptr, true}}},
  };
  return table;
}

json content_of(std::string_view text) {
  return json::array({json{{"text", sanitize_utf8(text)}, {"type", "text"}}});
}

}  // namespace

json tool_definitions() {
  json tools = json::array();
  for (const ToolDef& def : tool_table()) {
    json properties = json::object();
    json required = json::array();
    for (const ToolArg& a : def.args) {
      json prop = json{{"type", "string"}};
      if (a.description) prop["description"] = a.description;
      properties[a.name] = std::move(prop);
      if (a.required) required.push_back(a.name);
    }
    json schema = json{{"properties", std::move(properties)}, {"type", "object"}};
    if (!required.empty()) schema["required"] = std::move(required);
    tools.push_back(
        json{{"description", def.description}, {"inputSchema", std::move(schema)}, {"name", def.name}});
  }
  return tools;
}

json tool_text(std::string_view text) { return json{{"content", content_of(text)}}; }

json tool_error(std::string_view text) {
  return json{{"content", content_of(text)}, {"isError", true}};
}

std::optional<std::string> string_argument(const json& args, std::string_view key) {
  std::optional<std::string_view> v = json_string_view(args, key);
  if (!v) return std::nullopt;
  std::string_view trimmed = trim_unicode(*v);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string date_label(int64_t ms) {
  static constexpr std::array<const char*, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t days = ms / 86400000;
  if (ms % 86400000 < 0) days -= 1;  // round towards minus infinity
  // Days since 1970-01-01 to a proleptic Gregorian date (Hinnant's civil_from_days).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) year += 1;
  return std::to_string(day) + " " + kMonths[month - 1] + " " + std::to_string(year);
}

std::optional<json> call_tool(Db& db, std::string_view name, const json& args, ModelSource model) {
  using Handler = json (*)(Db&, const json&);
  struct Entry {
    std::string_view name;
    Handler run;
  };
  static constexpr std::array<Entry, 6> kHandlers = {{
      {"list_projects", list_projects},
      {"get_memory", get_memory},
      {"get_conversation", get_conversation},
      {"how_i_work", how_i_work},
      {"note_decision", note_decision},
      {"publish_to_team", publish_to_team},
  }};
  for (const Entry& e : kHandlers)
    if (e.name == name) return e.run(db, args);
  // The search tools load the model on their first need; the others never do.
  if (name == "search_history") return search_history(db, args, model ? model() : nullptr);
  if (name == "find_relevant") return find_relevant(db, args, model ? model() : nullptr);
  return std::nullopt;
}

}  // namespace vorn
