// The web chat assistants Vorn can open, by id, in the person's browser or in
// its own assistant window: their names, their chat sites' addresses (values
// of the build) and the hosts their pages live on. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

struct WebAssistant {
  std::string id;       // the source id ("chatgpt")
  std::string name;     // shown to the person and as the window's title
  std::string address;  // the chat site's start page
  // Hosts its pages live on (a subdomain of one counts), and the one scheme
  // they are served with.
  std::vector<std::string> hosts;
  std::string scheme;
};

// The five, in the order the front end lists them: ChatGPT, Claude, Gemini,
// Grok, DeepSeek.
const std::vector<WebAssistant>& builtin_web_assistants();

// The row of an id (compared byte for byte); none for an id not in the table.
const WebAssistant* find_assistant(const std::vector<WebAssistant>& table, std::string_view id);

// Whether a page's address is on the assistant's own site: its scheme, and
// its host one of the assistant's hosts or a subdomain of one.
bool is_page_of(const WebAssistant& assistant, std::string_view url);

// For end-to-end tests only: VORN_TEST_OPEN_ASSISTANT="ID=ADDRESS" puts the
// assistant ID at ADDRESS for this run (its pages are then that address's
// host) and opens it at launch. Only loopback addresses (127.0.0.1, localhost,
// [::1]) over http or https are accepted; anything else is ignored.
struct TestAssistantSite {
  std::string id;
  std::string address;
};
std::optional<TestAssistantSite> read_test_assistant_site(std::string_view value);

// The table for this run: the built-in one, with the test site (from the
// environment) applied.
std::vector<WebAssistant> web_assistants_for_run();
std::optional<TestAssistantSite> test_assistant_site_from_environment();

}  // namespace vorn::shell
