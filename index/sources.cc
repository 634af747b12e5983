/*
 * Maps source ids to display labels through a local table, and recognises assistants from text
 * through the host table in the header. source_from_host lower-cases the whole text and accepts a
 * host anywhere in it. source_from_address first takes the host out with address_host, then
 * accepts only that host or a dot-bounded subdomain of it. No function keeps state.
 */
#include "index/sources.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text/utf8.h"

namespace vorn {

namespace {
struct Label {
  std::string_view id;
  std::string_view label;
};
// Searched front to back by exact id; an id not listed has no label.
constexpr Label kLabels[] = {
    {"claude-code", "Claude Code"}, {"cowork", "Cowork"},    {"codex", "Codex"},
    {"cursor", "Cursor"},           {"chatgpt", "ChatGPT"},  {"claude-web", "Claude"},
    {"gemini", "Gemini"},           {"grok", "Grok"},        {"deepseek", "DeepSeek"},
    {"vscode", "VS Code"},          {"windsurf", "Windsurf"},
};
}  // namespace

std::optional<std::string_view> source_label(std::string_view id) {
  for (const Label& l : kLabels)
    if (l.id == id) return l.label;
  return std::nullopt;
}

std::string source_label_or_id(std::string_view id) {
  std::optional<std::string_view> l = source_label(id);
  return std::string(l ? *l : id);
}

// Only ids in kBrowserSources qualify. A source with several hosts gets the first one listed in
// kAssistantHosts, as for "chatgpt", which has two.
std::optional<std::string> assistant_start_page(std::string_view id) {
  for (std::string_view source : kBrowserSources) {
    if (source != id) continue;
    for (const AssistantHost& h : kAssistantHosts) {
      if (h.source == source) return "https://" + std::string(h.host) + "/";
    }
  }
  return std::nullopt;
}

std::string unicode_lower(std::string_view text) {
  // Plain ASCII lower-cases letter by letter; only other text needs ICU (and
  // its two conversions), and most text that is lower-cased here is ASCII.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ascii++;
  // Every byte is below 0x80, so the byte-wise lower-casing gives the same result as ICU would.
  if (ascii == text.size()) return ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<std::string_view> source_from_host(std::string_view text) {
  std::string lower = unicode_lower(text);
  for (const AssistantHost& h : kAssistantHosts)
    if (lower.find(h.host) != std::string::npos) return h.source;
  // These compare the original text with exact case, so lower-case "claude" does not match here.
  if (text == "Claude") return "claude-web";
  if (text == "ChatGPT") return "chatgpt";
  return std::nullopt;
}

std::string address_host(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  // The last '@' ends any user part, so a password that itself contains '@' is also cut away.
  size_t at = url.rfind('@');
  if (at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) {
    // Colons inside brackets belong to an IPv6 address, so the brackets are kept and only a port
    // after them goes. With no ']', find gives npos, npos + 1 wraps to 0, and the host is empty.
    url = url.substr(0, url.find(']') + 1);
  } else {
    url = url.substr(0, url.find(':'));
  }
  while (url.ends_with('.')) url.remove_suffix(1);
  return ascii_lower(url);
}

std::optional<std::string_view> source_from_address(std::string_view url) {
  std::string host = address_host(url);
  for (const AssistantHost& h : kAssistantHosts) {
    if (host == h.host) return h.source;
    if (host.size() > h.host.size() && host.ends_with(h.host) &&
        host[host.size() - h.host.size() - 1] == '.')
      return h.source;
  }
  return std::nullopt;
}

bool is_conversation_url(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url = url.substr(scheme + 3);
  size_t slash = url.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view path = url.substr(slash + 1);
  size_t q = path.find('?');
  // Only the query is removed; a '#' fragment stays in the last segment and counts toward its
  // length.
  if (q != std::string_view::npos) path = path.substr(0, q);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return false;
  size_t last = path.rfind('/');
  std::string_view segment = last == std::string_view::npos ? path : path.substr(last + 1);
  // For example, "/c/abc" ends in 3 bytes and gives false; "/chat/0123456789ab" ends in 12 and
  // gives true.
  return segment.size() > 11;
}

}  // namespace vorn
