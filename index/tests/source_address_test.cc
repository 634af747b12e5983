/*
 * Checks how the host is taken out of an address and how it is matched against known chat sites.
 * The host comes only from the authority part: user info, port, trailing dot, query and fragment
 * are removed and case is lowered. A site named only in the path, query, fragment or user info
 * never counts.
 */
#include <gtest/gtest.h>

#include "index/sources.h"

namespace vorn {
namespace {

TEST(AddressHost, Table) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://chatgpt.com/c/1", "chatgpt.com"},
      {"https://u:p@Chat.OpenAI.com:443/c/1", "chat.openai.com"},
      {"https://claude.ai.", "claude.ai"},
      {"https://claude.ai?x=https://chatgpt.com/", "claude.ai"},
      {"https://evil.example#chatgpt.com", "evil.example"},
      {"https://chatgpt.com@evil.example/c/1", "evil.example"},
      {"https://[::1]:8080/x", "[::1]"},
      {"chatgpt.com/c/1", "chatgpt.com"},
      {"file:///home/me/chatgpt.com/c/1", ""},
      {"", ""},
  };
  // An address without a scheme still yields its host, while a file URL and empty text both yield
  // an empty host.
  for (const Case& c : cases) EXPECT_EQ(address_host(c.url), c.host) << c.url;
}

TEST(SourceFromAddress, HostOrSubdomainOnly) {
  struct Case {
    const char* url;
    const char* source;  // empty: none
  } cases[] = {
      {"https://chatgpt.com/c/1", "chatgpt"},
      {"https://chat.openai.com/c/1", "chatgpt"},
      {"https://claude.ai/chat/1", "claude-web"},
      {"https://gemini.google.com/app/1", "gemini"},
      {"https://grok.com/chat/1", "grok"},
      {"https://chat.deepseek.com/a/chat/s/1", "deepseek"},
      {"https://www.chatgpt.com/", "chatgpt"},
      {"https://notchatgpt.com/c/1", ""},
      {"https://chatgpt.com.evil.example/c/1", ""},
      {"https://evil.example/chatgpt.com/c/1", ""},
      {"https://google.com/search?q=gemini.google.com", ""},
      {"https://deepseek.com/", ""},
      {"", ""},
  };
  // A match needs the exact host or a subdomain of it, so a name that only begins or ends with the
  // site's text gives no source, and neither does deepseek.com without its chat subdomain.
  for (const Case& c : cases) {
    std::optional<std::string_view> got = source_from_address(c.url);
    EXPECT_EQ(got.value_or(""), c.source) << c.url;
  }
}

}  // namespace
}  // namespace vorn
