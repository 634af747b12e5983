/*
 * Finds the relay agent, builds the prompt and launch script, and carries out one relay of a
 * stopped session. relay_agent_search reads the environment and npm's config once,
 * relay_agent_candidates turns that into an ordered list of paths, and find_relay_agent probes
 * them. relay_session writes the handover text and then a script named after it, makes the script
 * executable and asks the terminal to open it. Only after the terminal opens does it mark the
 * session's thread as awaiting.
 */
#include "commands/relay/relay.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "base/files/folders.h"
#include "base/files/new_file.h"
#include "base/text/shell_quote.h"
#include "base/text/utf8.h"
#include "capture/transcripts/transcript_text.h"
#include "index/settings.h"
#include "index/threads.h"
#include "recall/handover/handover.h"
#include "recall/handover/handover_export.h"

namespace vorn::commands {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so lines of a file with CRLF endings
// read like LF ones.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The `prefix` of an npmrc file ("~/" read as the home folder); none when
// it names none.
std::optional<std::string> npmrc_prefix(const std::string& path, const std::string& home) {
  std::ifstream in(path);
  std::string line;
  std::optional<std::string> prefix;
  // Every line is read and a later prefix line overrides an earlier one, so the last match wins; a
  // file that cannot be opened yields none.
  while (std::getline(in, line)) {
    std::string_view l = trim_blanks(line);
    // Only lines starting with "prefix" go on; a key such as "prefixes" is dropped below because
    // the next character must then be "=".
    if (l.rfind("prefix", 0) != 0) continue;
    std::string_view rest = trim_blanks(l.substr(6));
    if (rest.empty() || rest.front() != '=') continue;
    std::string_view value = trim_blanks(rest.substr(1));
    if (value.empty()) continue;
    // Only a leading "~/" is expanded, so "~/npm-global" becomes <home>/npm-global; any other
    // value is kept as written.
    if (value.rfind("~/", 0) == 0) prefix = join_path(home, std::string(value.substr(2)));
    else prefix = std::string(value);
  }
  return prefix;
}

}  // namespace

bool relay_enabled(Db& db) { return settings_get(db, kRelaySettingKey) == "on"; }

RelayAgentSearch relay_agent_search(std::optional<std::string> home) {
  RelayAgentSearch search;
  if (const char* named = std::getenv("VORN_RELAY_AGENT")) search.named = std::string(named);
  search.home = std::move(home);
  // An empty NPM_CONFIG_PREFIX counts as unset and falls through to ~/.npmrc; without a home
  // neither source is read.
  if (const char* prefix = std::getenv("NPM_CONFIG_PREFIX"); prefix && *prefix) {
    search.npm_prefix = std::string(prefix);
  } else if (search.home) {
    search.npm_prefix = npmrc_prefix(join_path(*search.home, ".npmrc"), *search.home);
  }
  return search;
}

std::vector<std::string> relay_agent_candidates(const RelayAgentSearch& search) {
  std::vector<std::string> out;
  if (search.home) out.push_back(join_path(*search.home, ".local/bin/codex"));
  out.push_back("/usr/local/bin/codex");
  out.push_back("/usr/bin/codex");
  if (search.npm_prefix) out.push_back(join_path(*search.npm_prefix, "bin/codex"));
  if (search.home) {
    for (const char* rel : {".npm-global/bin/codex", ".bun/bin/codex", ".volta/bin/codex"}) {
      out.push_back(join_path(*search.home, rel));
    }
  }
  return out;
}

std::optional<std::string> find_relay_agent(const RelayAgentSearch& search) {
  // A named agent is returned as given, with no check that the file exists or can run.
  if (search.named) return search.named;
  for (const std::string& candidate : relay_agent_candidates(search)) {
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> relay_dir() {
  std::optional<std::string> data = data_dir();
  if (!data) return std::nullopt;
  return join_path(*data, "relay");
}

std::string relay_prompt(std::string_view title, std::string_view conversation_path) {
  std::string out = "Claude Code hit its usage limit partway through \"";
  out += title;
  out += "\". The whole conversation is in ";
  out += conversation_path;
  out +=
      ". Read that file first, then carry on from where it stopped. Do not redo work it "
      "finished; check the repository as it is now before changing anything.";
  return out;
}

std::string write_relay_script(std::string_view project_folder, std::string_view agent,
                               std::string_view prompt) {
  std::string out = "#!/bin/sh\n";
  out += "cd " + shell_quote(project_folder) + " || exit 1\n";
  out += "exec " + shell_quote(agent) + " " + shell_quote(prompt) + "\n";
  return out;
}

bool relay_session(Db& db, const WallSession& session, const RelayPorts& ports) {
  std::string project = last_path_component(session.project_path);
  std::optional<std::string> text =
      build_handover(&db, session.session_id, session.source, "", "today", project,
                     is_non_claude_source(session.source));
  // The handover is built before the ports are checked, so an unknown session fails here first; no
  // refusal before make_dirs writes anything.
  if (!text) return false;
  if (!ports.folder || !ports.agent) return false;
  // A blank handover, or a project folder that no longer exists, is refused before any file is
  // written.
  if (trim_unicode(*text).empty() || !is_folder(session.project_path)) return false;
  if (!make_dirs(*ports.folder, 0700)) return false;

  // The clock's milliseconds name both files, e.g. 1772445000123 gives 1772445000123.md and
  // 1772445000123.command.
  std::string stamp = std::to_string(ports.clock->now_ms());
  std::optional<std::string> conversation = write_new_file(*ports.folder, stamp, ".md", *text);
  if (!conversation) return false;
  // The script takes the conversation's name, also when that had to move on
  // from the bare stamp.
  std::string name = conversation->substr(conversation->rfind('/') + 1);
  // Dropping the three bytes of ".md" leaves the base, e.g. "1772445000123 (2).md" gives
  // "1772445000123 (2)", so the script pairs with its conversation.
  std::string base = name.substr(0, name.size() - 3);
  std::string prompt = relay_prompt(session.title, *conversation);
  std::optional<std::string> script =
      write_new_file(*ports.folder, base, ".command",
                     write_relay_script(session.project_path, *ports.agent, prompt));
  if (!script) return false;
  int rc;
  // chmod is retried while a signal interrupts it; any other failure ends the relay with both
  // files left in place.
  do {
    rc = chmod(script->c_str(), 0755);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  // A terminal that does not open counts as a failure, and then the thread is not marked.
  if (!ports.terminal->open_script(*script)) return false;

  // Marking the thread is best effort: when ensure_thread yields none, the relay still reports
  // success.
  if (std::optional<std::string> thread =
          ensure_thread(db, session.session_id, session.title, session.project_path)) {
    set_awaiting(db, *thread);
  }
  return true;
}

}  // namespace vorn::commands
