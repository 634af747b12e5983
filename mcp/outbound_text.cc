#include "mcp/outbound_text.h"

#include "recall/handover/redact.h"

namespace vorn {

namespace {
// How the Markdown redaction note begins; it ends with the first blank line.
constexpr std::string_view kNoteStart = "_Vorn removed ";
}  // namespace

std::string redact_document(std::string_view text) { return redact_secrets(text, true); }

std::string redact_quote(std::string_view text) {
  std::string out = redact_secrets(text, true);
  if (!out.starts_with(kNoteStart) || text.starts_with(kNoteStart)) return out;
  size_t end = out.find("\n\n");
  return end == std::string::npos ? out : out.substr(end + 2);
}

std::string on_one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace vorn
