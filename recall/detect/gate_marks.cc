#include "recall/detect/gate_marks.h"

#include <algorithm>

namespace vorn::credential {

namespace {

// A kind label: lower-case words of letters and digits, short.
constexpr size_t kLongestKind = 40;

bool is_kind_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '; }

// The length of the note line at the text's start (its line end aside), or 0.
size_t note_size(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  bool markdown = line.starts_with(kNoteOpenMarkdown) && line.ends_with(kNoteCloseMarkdown);
  bool tagged = line.starts_with(kNoteOpenTagged) && line.ends_with(kNoteCloseTagged);
  return markdown || tagged ? line.size() : 0;
}

}  // namespace

std::string gate_mark(std::string_view kind) {
  std::string out(kMarkOpen);
  out += kind;
  out += ']';
  return out;
}

std::optional<std::string> inert_marks(std::string_view text) {
  size_t note = note_size(text);
  size_t at = text.find(kMarkOpen);
  if (note == 0 && at == std::string_view::npos) return std::nullopt;
  std::string out(text);
  for (size_t k = 0; k < note; ++k) out[k] = ' ';
  // The stand-in stays: what a context then takes as its value is none.
  for (; at != std::string_view::npos; at = text.find(kMarkOpen, at + 1)) {
    size_t k = at + kMarkOpen.size();
    size_t limit = std::min(text.size(), k + kLongestKind + 1);
    while (k < limit && is_kind_char(text[k])) ++k;
    if (k == at + kMarkOpen.size() || k >= text.size() || text[k] != ']') continue;
    for (size_t b = at + kMarkStandIn.size(); b < k; ++b) out[b] = ' ';
  }
  return out;
}

}  // namespace vorn::credential
