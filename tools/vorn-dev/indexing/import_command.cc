// vorn-dev import FILE: stores an export file's conversations in the index.
#include <cstdio>

#include "capture/exports/export_import.h"
#include "index/index_db.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/cli/read_file.h"

namespace vorn::dev {
namespace {

int run_import(const std::vector<std::string>& args) {
  std::vector<std::string> files = positionals(args, {});
  if (files.size() != 1) return fail("usage: vorn-dev import FILE");
  // The file is read before the index is opened, so a bad path fails without creating an index.
  auto text = read_whole_file(files[0]);
  if (!text) return fail(text.error());
  std::expected<Db, std::string> db = open_index_with_reason();
  if (!db) return fail("no index: cannot open or create it under the current HOME: " + db.error());
  auto result = import_export(*db, *text);
  if (!result) return fail(result.error());
  const ImportSummary& s = *result;
  // The suffix follows the count: 1 prints "conversation", 3 prints "conversations". The file's
  // total comes after it in brackets.
  std::printf("stored %zu conversation%s (%zu in the file)\n", s.stored, s.stored == 1 ? "" : "s",
              s.conversations);
  // Each category of conversations left alone is printed only when its count is not zero.
  if (s.unchanged) std::printf("unchanged since the last import: %zu\n", s.unchanged);
  if (s.other_source) std::printf("left alone, their id belongs to another source: %zu\n", s.other_source);
  if (s.repeated) std::printf("left alone, their id came earlier in the file: %zu\n", s.repeated);
  if (s.unnamed) std::printf("left alone, no id: %zu\n", s.unnamed);
  if (s.not_plain_id)
    std::printf("left alone, their id holds line breaks or control characters: %zu\n",
                s.not_plain_id);
  // The count goes to standard output before fail reports it. An empty first_error falls back to a
  // general reason.
  if (s.failed) {
    std::printf("not stored, the index refused them: %zu\n", s.failed);
    return fail(std::to_string(s.failed) + " conversation" + (s.failed == 1 ? "" : "s") +
                " could not be stored: " +
                (s.first_error.empty() ? std::string("the index refused the write")
                                       : s.first_error));
  }
  return 0;
}

const bool registered = register_command(
    {"import", "import FILE",
     "store the conversations of a Claude or ChatGPT conversations.json or a Takeout My Activity file",
     run_import});

}  // namespace
}  // namespace vorn::dev
