#include "recall/outbound/outbound.h"

#include "base/text/utf8.h"

namespace vorn {

namespace {

// Answers nest only as deep as the JSON reader lets them (kMaxJsonDepth), so
// the walk's recursion is bounded.
template <typename Json>
void gate_strings(Json& value) {
  if (value.is_string()) {
    std::string& text = value.template get_ref<std::string&>();
    std::string gated = outbound_quote(text);
    if (gated != text) text = std::move(gated);
    return;
  }
  if (value.is_array() || value.is_object())
    for (auto& item : value) gate_strings(item);
}

}  // namespace

std::string outbound_document(std::string_view text, std::string_view what, bool markdown) {
  return redact_secrets(text, markdown, what, {});
}

std::string outbound_quote(std::string_view text, const std::vector<FoundSecret>& known) {
  return redact_inline(text, known);
}

std::string outbound_quote(std::string_view text, const std::vector<FoundSecret>& known,
                           const KnownLookup& lookup) {
  return redact_inline(text, known, lookup);
}

std::string outbound_cut(std::string_view text, size_t n) {
  size_t end = byte_offset_of_char(text, n);
  if (end >= text.size()) return std::string(text);
  // Where the last blank before the cut starts, and whether the cut falls
  // between a blank and the next character or after one.
  size_t last_blank = std::string_view::npos;
  bool blank_before = false;
  size_t i = 0;
  while (i < end) {
    size_t at = i;
    blank_before = is_unicode_space(utf8_next(text, i));
    if (blank_before) last_blank = at;
  }
  size_t after = end;
  if (blank_before || is_unicode_space(utf8_next(text, after)))
    return std::string(text.substr(0, end));
  if (last_blank != std::string_view::npos && last_blank > 0)
    return std::string(text.substr(0, last_blank));
  return std::string(first_chars(outbound_quote(text), n));
}

void outbound_json(json& value) { gate_strings(value); }

void outbound_json(ordered_json& value) { gate_strings(value); }

}  // namespace vorn
