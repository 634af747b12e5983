// Pages the browser extension captured: the posted body (`Incoming`), the
// file name it is saved under and the saving itself, one Markdown file per
// page in the `captured` folder of Vorn's data folder. Nothing reads these
// files back; they never enter the index. Thread-safe: saving never replaces
// a file, so concurrent saves of the same name get distinct files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

struct Incoming {
  std::string source;       // the extension's name for the assistant site
  std::string title;        // the page title
  std::string text;         // the conversation as the extension read it
  int64_t captured_at = 0;  // capture time as sent (ms); negative counts as 0
};

// Parses a posted body: an object with the string members `source`, `title`
// and `text` and an optional integer `capturedAt` (other members ignored), or
// an array of the same values in that order. None when a required member is
// missing, one of the four is given twice, a type is wrong, `capturedAt` is not
// a 64-bit integer or the body is not exactly one JSON value.
std::optional<Incoming> parse_incoming(std::string_view body);

// The file name of a page: "{source}-{slug}-{capturedAt}.md". The source is
// lower-cased with "/" turned into "-", stripped of control characters and line
// breaks and cut to 50 bytes; the slug keeps the title's letters and digits,
// turns every other character into "-", loses the hyphens at both ends, is
// "conversation" when nothing is left and is cut to 50 bytes; capturedAt is
// clamped at 0. Never contains "/" or a control character.
std::string captured_file_name(const Incoming& page);

// $XDG_DATA_HOME/app.vorn.desktop/captured (not created here).
std::optional<std::string> captured_dir();

// Saves the page's text, exactly as received, as a new file in the `captured`
// folder (created 0700 with its parents when missing). An existing file is
// never replaced: the next free name "...-2.md", "...-3.md" is taken instead.
// Returns the full path, or none when the folder or file cannot be written (a
// partly written file is removed).
std::optional<std::string> save_captured_page(const Incoming& page);

// The same into a given folder (which must exist).
std::optional<std::string> save_captured_page_in(const std::string& dir, const Incoming& page);

}  // namespace vorn
