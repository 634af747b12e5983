// `import_export`: the conversations of an export file the person picked
// (Claude's or ChatGPT's conversations.json, the Takeout My Activity file),
// sent as the file's whole text, stored in the index; answers how many.
//
// The text is read as it arrived: the export reader streams it one
// conversation at a time, so memory beyond the text stays small however large
// the file. It is read once to know that it is an export, before the index is
// opened, and once to store. Each conversation is written whole or not at
// all, and a conversation stored before just as the file has it (title and
// every turn) is not written again; it still counts, so importing a file
// twice answers the same count both times, and one renamed or edited since is
// rewritten. A conversation whose id belongs to
// another source's conversation is left alone and not counted. When the index
// refuses any of them (a full disk), the import has failed: the call is
// rejected with how many and why, never answered with a count that reads as
// success.
#include "capture/exports/export_import.h"
#include "commands/work/work_commands.h"

namespace vorn::commands {

namespace {

// 200 MiB: a longer text is refused before it is read.
constexpr size_t kMaxExportBytes = 209'715'200;
constexpr const char* kTooLarge = "That file is too large to be a conversation export.";
constexpr const char* kNoIndex = "Could not open the index.";

// "The import failed: 300 conversations could not be stored (database or
// disk is full)." and, when some went in, how many of them did.
std::string import_failed_text(size_t failed, size_t imported, const std::string& why) {
  std::string text = "The import failed: " + std::to_string(failed) +
                     (failed == 1 ? " conversation" : " conversations") + " could not be stored (" +
                     (why.empty() ? std::string("the index refused the write") : why) + ").";
  if (imported == 1) text += " 1 other was imported and is searchable now.";
  if (imported > 1)
    text += " " + std::to_string(imported) + " others were imported and are searchable now.";
  return text;
}

BodyResult import_export(const CommandArgs& args, const CommandContext& ctx) {
  const std::string& text = args.string("json");
  if (text.size() > kMaxExportBytes) return std::unexpected(kTooLarge);
  std::expected<ExportText, std::string> checked = check_export(text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  std::optional<Db> db = ctx.index->open();
  if (!db) return std::unexpected(kNoIndex);
  ImportSummary sum = store_export(*db, *checked);
  size_t imported = sum.stored + sum.unchanged;
  if (sum.failed) return std::unexpected(import_failed_text(sum.failed, imported, sum.first_error));
  return imported;
}

}  // namespace

void register_import_command(CommandTable& table) {
  table.add("import_export", import_export);
}

}  // namespace vorn::commands
