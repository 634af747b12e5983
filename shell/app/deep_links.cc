/*
 * Checks and normalises `vorn` addresses coming from start arguments and from the new-url JSON
 * payload, and turns a whole batch away when any one address fails. normal_vorn_url is the single
 * per-address check that both readers apply. DeepLinkGate only queues or passes raw payload text;
 * it checks nothing itself and is meant to sit behind read_new_url_payload.
 */
#include "shell/app/deep_links.h"

#include "base/json/json_util.h"
#include "base/text/utf8.h"

namespace vorn::shell {
namespace {

// ASCII hex digit in either case; used for the two characters that must follow each '%'.
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the text starts with an address's scheme and its ':'.
bool has_scheme(std::string_view text) {
  // Only the first colon counts, and a colon at index 0 means an empty scheme. Example: "./a:b"
  // starts with '.', which is not a letter, so it has no scheme and is skipped rather than
  // rejected.
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  for (char c : text.substr(1, colon - 1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> normal_vorn_url(std::string_view text) {
  // Text that is not valid UTF-8 is refused first; bytes at or above 0x80 inside valid UTF-8 still
  // pass the loop below.
  if (!is_valid_utf8(text)) return std::nullopt;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme = ascii_lower(text.substr(0, colon));
  if (scheme != "vorn") return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty()) return std::nullopt;
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    // Space, every control byte below it, and DEL make the address invalid.
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
    // A '%' needs two hex digits after it. In "...q=%2" the '%' index plus 2 is not below the
    // size, so the check fails, and "%zz" fails on is_hex.
    if (c == '%' && !(i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2]))) {
      return std::nullopt;
    }
  }
  return scheme + ":" + std::string(rest);
}

// has_scheme decides which arguments count as links. Once one counts, it must pass
// normal_vorn_url, or the whole start returns none, even when earlier links were good.
std::optional<std::vector<std::string>> deep_links_in_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  for (const std::string& a : args) {
    if (!has_scheme(a)) continue;
    std::optional<std::string> url = normal_vorn_url(a);
    if (!url) return std::nullopt;
    links.push_back(*url);
  }
  return links;
}

// Anything other than a JSON array whose every element is a string and a valid address gives none.
// An empty array gives a present, empty list.
std::optional<std::vector<std::string>> read_new_url_payload(std::string_view payload) {
  std::optional<json> parsed = parse_json(payload);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const json& element : *parsed) {
    if (!element.is_string()) return std::nullopt;
    std::optional<std::string> url = normal_vorn_url(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(*url);
  }
  return urls;
}

// Before the page listens, the payload joins the queue behind earlier ones and nothing is returned
// for it.
std::optional<std::string> DeepLinkGate::arrived(std::string payload) {
  if (listening_) return payload;
  waiting_.push_back(std::move(payload));
  return std::nullopt;
}

std::vector<std::string> DeepLinkGate::listening() {
  listening_ = true;
  // A moved-from vector has unspecified contents. clear() makes a later listening() call return an
  // empty list, so no payload goes out twice.
  std::vector<std::string> waited = std::move(waiting_);
  waiting_.clear();
  return waited;
}

}  // namespace vorn::shell
