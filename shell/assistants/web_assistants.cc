/*
 * Holds the built-in table of web chat assistants and the checks built on it. Each row gets its
 * hosts from the index's host table, matched by source id, and its scheme is always https.
 * find_assistant looks up a row by exact id. is_page_of matches a url's scheme and host against a
 * row. For a test run, an environment variable can move one row to a loopback address:
 * read_test_assistant_site checks the value, and web_assistants_for_run applies it to a copy, so
 * the shared static table never changes.
 */
#include "shell/assistants/web_assistants.h"

#include <cstdlib>

#include "base/text/utf8.h"
#include "index/sources.h"

namespace vorn::shell {
namespace {

std::string scheme_of(std::string_view url) {
  size_t colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  return ascii_lower(url.substr(0, colon));
}

// The hosts of a source in the index's host table (ChatGPT has two).
std::vector<std::string> hosts_of(std::string_view id) {
  // An id with no entry in kAssistantHosts gets an empty host list, and is_page_of then rejects
  // every url for that row.
  std::vector<std::string> hosts;
  for (const AssistantHost& h : kAssistantHosts) {
    if (h.source == id) hosts.emplace_back(h.host);
  }
  return hosts;
}

WebAssistant row(const char* id, const char* name, const char* address) {
  return WebAssistant{id, name, address, hosts_of(id), "https"};
}

}  // namespace

const std::vector<WebAssistant>& builtin_web_assistants() {
  // The table is a function-local static, so it is built once on the first call and shared by
  // reference after that; callers that need to change rows must copy it, as web_assistants_for_run
  // does.
  static const std::vector<WebAssistant> table = {
      row("chatgpt", "ChatGPT", "https://chatgpt.com/"),
      row("claude-web", "Claude", "https://claude.ai/new"),
      row("gemini", "Gemini", "https://gemini.google.com/app"),
      row("grok", "Grok", "https://grok.com/"),
      row("deepseek", "DeepSeek", "https://chat.deepseek.com/"),
  };
  return table;
}

const WebAssistant* find_assistant(const std::vector<WebAssistant>& table, std::string_view id) {
  for (const WebAssistant& a : table) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

bool is_page_of(const WebAssistant& assistant, std::string_view url) {
  // The scheme must match exactly, so an http page never counts for a row served over https.
  if (scheme_of(url) != assistant.scheme) return false;
  std::string host = address_host(url);
  if (host.empty()) return false;
  for (const std::string& h : assistant.hosts) {
    if (host == h) return true;
    if (host.size() > h.size() && host.ends_with(h) && host[host.size() - h.size() - 1] == '.') return true;
  }
  return false;
}

std::optional<TestAssistantSite> read_test_assistant_site(std::string_view value) {
  // The value is split at the first '=', so the address part may itself contain '='.
  size_t eq = value.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string id(value.substr(0, eq));
  std::string address(value.substr(eq + 1));
  if (!find_assistant(builtin_web_assistants(), id)) return std::nullopt;
  std::string scheme = scheme_of(address);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // Nothing but a loopback page can stand in for an assistant's site.
  std::string host = address_host(address);
  // The host must equal one of the three loopback names exactly, so "127.0.0.1.example.com" is
  // rejected.
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;
  // The address is also rejected if it is not valid UTF-8 or contains whitespace, a double quote
  // or a backslash.
  if (!is_valid_utf8(address) || address.find_first_of(" \t\r\n\"\\") != std::string::npos) return std::nullopt;
  return TestAssistantSite{id, address};
}

std::optional<TestAssistantSite> test_assistant_site_from_environment() {
  const char* value = std::getenv("VORN_TEST_OPEN_ASSISTANT");
  if (!value) return std::nullopt;
  return read_test_assistant_site(value);
}

std::vector<WebAssistant> web_assistants_for_run() {
  std::vector<WebAssistant> table = builtin_web_assistants();
  if (std::optional<TestAssistantSite> site = test_assistant_site_from_environment()) {
    // Only the row whose id matches is changed. Its hosts become just the loopback host, so the
    // real site's pages stop counting as its pages.
    for (WebAssistant& a : table) {
      if (a.id != site->id) continue;
      a.address = site->address;
      a.hosts = {address_host(site->address)};
      a.scheme = scheme_of(site->address);
    }
  }
  return table;
}

}  // namespace vorn::shell
