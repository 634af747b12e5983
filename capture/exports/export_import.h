// Storing an export file's conversations in the index: what the import
// command does with the text of the file the person picked. Runs on the
// caller's connection and thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"
#include "capture/exports/export_reader.h"

namespace vorn {

struct ImportSummary {
  size_t conversations = 0;  // read from the file
  size_t stored = 0;         // written: new, or changed since the last import
  size_t unchanged = 0;      // already stored just so: title, end time and every turn
  size_t other_source = 0;   // left alone: their id belongs to another source's conversation
  size_t repeated = 0;       // left alone: their id came earlier in the same file
  size_t unnamed = 0;        // left alone: an empty id cannot key a conversation
  size_t not_plain_id = 0;   // left alone: an id with line breaks or control characters
  size_t failed = 0;         // the index refused the write
  std::string first_error;   // why it refused the first of them (SQLite's words)
};

// Reads the text with parse_export's rules and stores each conversation as a
// session (its id, source, title, the source as project, its end time and
// number of turns) with its turns under export_fingerprint (which covers
// the title and the text), one transaction per conversation. A conversation
// whose fingerprint is already recorded, or whose stored form is what would
// be stored, is not rewritten, so a second import of the same file stores
// nothing; one renamed or edited since is rewritten whole. Gives kNotAnExportMessage
// when the text is not an export. The text is read twice (once to know its
// format, once to store) and never held as conversations all at once.
std::expected<ImportSummary, std::string> import_export(Db& db, std::string_view text);

// The two halves of import_export, for callers that must know whether the
// text is an export before they open the index.
//
// A text found to be an export: the format its conversations are read in,
// and the text itself (borrowed; a repaired copy when it was not UTF-8 or
// held lone surrogate escapes: see repair_json_text).
struct ExportText {
  ExportFormat format = ExportFormat::kClaude;
  std::string_view original;
  std::optional<std::string> repaired;
  std::string_view text() const { return repaired ? std::string_view(*repaired) : original; }
};

// Reads the text through once; kNotAnExportMessage when it is not an export.
// The text must outlive the answer.
std::expected<ExportText, std::string> check_export(std::string_view text);

// Stores the conversations of a checked text as import_export does.
ImportSummary store_export(Db& db, const ExportText& text);

}  // namespace vorn
