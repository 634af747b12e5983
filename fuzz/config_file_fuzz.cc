// The configuration files of other programs (commands/wiring): any bytes as
// Claude Code's ~/.claude.json or ~/.claude/settings.json, then Vorn's entry
// put in (connect_mcp, the first input byte even) or the recall hook switched
// on or off (odd: the second byte says which). A refused edit leaves the file
// byte for byte; a made one was made on strict JSON and changes nothing but
// our entry.
#include <expected>
#include <optional>
#include <string>

#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "commands/ports/command_context.h"
#include "commands/wiring/mcp_clients.h"
#include "commands/wiring/recall_hook.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  using namespace vorn::commands;
  if (size < 2) return 0;
  const bool hook = data[0] & 1;
  const bool on = data[1] & 1;
  std::string_view before = fuzz::as_text(data + 2, size - 2);

  static const std::string home = fuzz::fresh_folder("home");
  static const std::string programs = [] {
    std::string folder = fuzz::fresh_folder("programs");
    fuzz::write_file(folder + "/vorn-mcp", "#!/bin/sh\n");
    return folder;
  }();
  CommandPaths paths;
  paths.home = home;
  paths.programs = programs;
  const std::string path = hook ? home + "/.claude/settings.json" : home + "/.claude.json";
  fuzz::write_file(path, before);

  std::expected<void, WiringRefusal> made;
  if (hook) {
    made = set_recall_hook(paths, on);
  } else if (std::expected<std::string, WiringRefusal> path = connect_client(paths, "claude-code");
             !path) {
    made = std::unexpected(path.error());
  }
  bool readable = false;
  std::string after = fuzz::read_file(path, readable);
  FUZZ_CHECK(readable, "the file is gone");
  if (!made) {
    FUZZ_CHECK(after == before, "a refused edit changed the file");
    // Nobody else writes the file here: it is never said to be busy unless
    // it is blank or not JSON (as one caught mid-write is), and never said
    // to be broken when it is JSON.
    FUZZ_CHECK(made.error().step == WiringRefusal::Step::kFile, "refused before the file was read");
    ConfigRefusal why = made.error().file;
    // A byte-order mark is left alone on purpose (a rewrite would drop it), and
    // said to be not JSON like any other file the edit cannot keep as it is.
    bool plain_json = !trim_unicode(before).empty() && !before.starts_with("\xEF\xBB\xBF") &&
                      fuzz::is_strict_json(before);
    FUZZ_CHECK(why != ConfigRefusal::kKeepsChanging, "a file nobody writes kept changing");
    FUZZ_CHECK(why != ConfigRefusal::kInUse || !plain_json, "a JSON file nobody writes was in use");
    FUZZ_CHECK(why != ConfigRefusal::kNotJson || !plain_json, "a JSON file was called not JSON");
    return 0;
  }
  if (after == before) return 0;  // nothing to change, or it already said so

  bool blank = trim_unicode(before).empty();
  FUZZ_CHECK(blank || fuzz::is_strict_json(before), "a file that is not strict JSON was rewritten");
  std::optional<json> old_doc = blank ? std::optional<json>(json::object()) : parse_json(before);
  std::optional<json> new_doc = parse_json(after);
  FUZZ_CHECK(old_doc && new_doc, "the file was rewritten into something that is not JSON");
  FUZZ_CHECK(after.ends_with("}\n"), "the rewritten file is not an object ending in a line feed");
  if (hook) {
    FUZZ_CHECK(has_recall_hook(*new_doc) == on, "the hook is not as asked");
    remove_recall_hooks(*old_doc);
    remove_recall_hooks(*new_doc);
  } else {
    const json* servers = json_member(*new_doc, "mcpServers");
    FUZZ_CHECK(servers && json_member(*servers, "vorn"), "the entry is not in the file");
    if (json_member(*old_doc, "mcpServers")) {
      (*old_doc)["mcpServers"].erase("vorn");
      (*new_doc)["mcpServers"].erase("vorn");
    } else {
      FUZZ_CHECK(servers->size() == 1, "other servers appeared");
      new_doc->erase("mcpServers");
    }
  }
  FUZZ_CHECK(*old_doc == *new_doc, "the edit changed more than our entry");
  return 0;
}
