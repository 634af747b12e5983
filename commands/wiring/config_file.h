// JSON files that other programs own and Vorn adds an entry to: the MCP
// clients' configuration files and the coding agent's settings file. Claude
// Code keeps all of its state in one of them and may rewrite it at any
// moment, so a damaged file here is the worst thing Vorn could do:
//  - only strict JSON is changed (no comments, no trailing commas, nothing
//    after the document, valid UTF-8); anything else is left byte for byte;
//  - the file is rewritten whole (base/files/whole_file.h: temporary file, flush,
//    the old mode kept, rename) and a link at its name stays a link;
//  - just before the rename the file is read again; when someone changed it
//    meanwhile (other text, or the same text written again: another inode,
//    size or modification time), the change is made again on what they wrote;
//  - an empty or blank file counts as "{}" only once nothing has touched it
//    for a few seconds: until then it may be a program's rewrite in place
//    caught between the truncation and the write, and nothing is written;
//    one that does not parse is, for those seconds, taken for one half
//    written (in use) rather than a broken one;
//  - a file the person may not write (by its mode, even for the superuser)
//    is never replaced, nor one with a second name (a hard link);
//  - every refusal says why, so the person is told what they can do.
// Objects are held with their members in ascending byte order of the keys
// (a repeated key keeps its last value), so every rewritten file comes out
// sorted at every depth, printed with two-space indentation and a final line
// feed. Thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/json/json_util.h"

namespace vorn::commands {

// Files larger than this are neither parsed nor changed.
inline constexpr size_t kConfigFileCap = 128u << 20;

// The document in the file at `path` (a link there is followed): an empty
// object when nothing is there or the text is only white space; none when it
// cannot be read (not a regular file, too large, no permission) or is not
// strict JSON. Any JSON value comes back, not only objects.
std::optional<json> read_json_file(const std::string& path);

// The file's text for a document: two-space indentation, ": " after keys,
// "[]" for an empty array, a final line feed.
std::string json_file_text(const json& document);

enum class JsonEdit {
  kWrite,    // the document was changed: write it
  kNothing,  // nothing to change: done, nothing written
  kRefuse,   // the document has a shape the edit cannot work on: nothing written
};
using JsonEditor = std::function<JsonEdit(json& document)>;

// Why update_json_file left the file as it was.
enum class ConfigRefusal {
  kUnreadable,     // not a regular file, too large, no permission to read, a link to nowhere
  kNotJson,        // not strict JSON
  kWrongShape,     // JSON, but the edit refused its shape
  kReadOnly,       // the person may not write it (its mode says read-only)
  kInUse,          // another program was writing it just then (emptied, half written)
  kKeepsChanging,  // changed again before every one of our writes
  kHardLinked,     // it has a second name: replacing it would split them
  kNotWritten,     // the folder or the file could not be written (a full disk, say)
};

// Reads the file as read_json_file does, lets `edit` change the document and
// writes the result back, creating missing folders (0777 less the umask) and
// the file (0600 less the umask). `edit` may run more than once, each time on
// a fresh read, when another writer changes the file in between. Succeeds
// when the file now holds the edited document, or `edit` found nothing to
// change; otherwise nothing is written and the refusal says why. A blank
// file costs a short second look (a fraction of a second).
std::expected<void, ConfigRefusal> update_json_file(const std::string& path,
                                                    const JsonEditor& edit);

}  // namespace vorn::commands
