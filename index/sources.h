// Source ids: the short lower-case text in sessions.source that says where a
// conversation came from, their display labels, and recognising an assistant
// from a web address, window title or application name. Pure and thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// "Claude Code" for "claude-code" and so on; none for any other id (exact match).
std::optional<std::string_view> source_label(std::string_view id);

// The label, or the id itself when it has none (notifications, burn meter, grabs).
std::string source_label_or_id(std::string_view id);

// The assistant a web address, window title or application name belongs to.
std::optional<std::string_view> source_from_host(std::string_view text);

// The host of a web address, lower-cased, without user, port or final dot;
// empty when it has none ("https://u@Chat.OpenAI.com:443/c/1" gives
// "chat.openai.com").
std::string address_host(std::string_view url);

// The assistant whose site a web address is on: its host is one of the table's
// hosts or a subdomain of one. Unlike source_from_host, text elsewhere in the
// address (a path or query naming a host) does not count.
std::optional<std::string_view> source_from_address(std::string_view url);

// Whether a web address names one conversation (its last path segment is an
// identifier of 12 or more bytes) rather than a start page or a new chat.
bool is_conversation_url(std::string_view url);

// The browser assistants counted by the `reads_browsers` default.
inline constexpr std::array<std::string_view, 5> kBrowserSources = {
    "chatgpt", "claude-web", "gemini", "grok", "deepseek"};

struct AssistantHost {
  std::string_view host;
  std::string_view source;
};
// The host table, in the order it is tried. Host names are values of the build.
inline constexpr std::array<AssistantHost, 6> kAssistantHosts = {{
    {"chatgpt.com", "chatgpt"},
    {"chat.openai.com", "chatgpt"},
    {"claude.ai", "claude-web"},
    {"gemini.google.com", "gemini"},
    {"grok.com", "grok"},
    {"chat.deepseek.com", "deepseek"},
}};

// The start page of a web assistant, by source id: "https://" and the first
// host of its source in the table, then "/"; none for an id that is no web
// assistant of kBrowserSources.
std::optional<std::string> assistant_start_page(std::string_view id);

// Full Unicode lower-casing (ICU, root locale).
std::string unicode_lower(std::string_view text);

}  // namespace vorn
