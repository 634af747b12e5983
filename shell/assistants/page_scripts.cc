/*
 * Builds the assistant window's scripts from templates linked into the program as byte arrays,
 * putting a JSON-quoted string in place of each template's placeholder.
 */
#include "shell/assistants/page_scripts.h"

#include "base/json/json_util.h"

namespace vorn {
extern const unsigned char capture_script_data[];
extern const unsigned long capture_script_data_size;
extern const unsigned char popup_shim_data[];
extern const unsigned long popup_shim_data_size;
extern const unsigned char carry_script_data[];
extern const unsigned long carry_script_data_size;
}  // namespace vorn

namespace vorn::shell {
namespace {

// The size comes from its own symbol, so the bytes need no terminator.
std::string_view embedded(const unsigned char* data, unsigned long size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The template with its one placeholder replaced.
std::string fill(std::string_view script, std::string_view placeholder, const std::string& value) {
  std::string out(script);
  // Only the first occurrence is replaced, and a template without the placeholder comes back
  // unchanged.
  size_t at = out.find(placeholder);
  if (at != std::string::npos) out.replace(at, placeholder.size(), value);
  return out;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  // JSON's escapes are JavaScript's; invalid UTF-8 is replaced, not passed on.
  return json_dump(json(std::string(text)));
}

std::string capture_script(std::string_view assistant_id) {
  // The id goes in quoted, so an id of chat appears in the script as "chat".
  return fill(embedded(capture_script_data, capture_script_data_size), "__VORN_SOURCE__",
              js_string_literal(assistant_id));
}

std::string_view popup_shim_script() { return embedded(popup_shim_data, popup_shim_data_size); }

std::string carry_script(std::string_view text) {
  return fill(embedded(carry_script_data, carry_script_data_size), "__VORN_TEXT__", js_string_literal(text));
}

}  // namespace vorn::shell
