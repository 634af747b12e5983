/*
 * Tests the source helpers: labels looked up by exact id, a source guessed from free text such as
 * a title or a URL, detection of conversation URLs, and Unicode lower-casing.
 */
#include "index/sources.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SourceLabel, ExactIdsOnly) {
  EXPECT_EQ(source_label("claude-code"), "Claude Code");
  EXPECT_EQ(source_label("claude-web"), "Claude");
  EXPECT_EQ(source_label("vscode"), "VS Code");
  // Lookup is exact in case and punctuation, so "CODEX" and the underscore spelling find no label.
  EXPECT_EQ(source_label("CODEX"), std::nullopt);
  EXPECT_EQ(source_label("claude_code"), std::nullopt);
  EXPECT_EQ(source_label(""), std::nullopt);
  // An id without a label falls back to the id itself.
  EXPECT_EQ(source_label_or_id("perplexity"), "perplexity");
}

// Bare names match only in their exact case and as the whole text ("Claude Helper" gives nothing),
// while a host inside a URL matches whatever its case.
TEST(SourceFromHost, Table) {
  struct Case {
    const char* text;
    std::optional<std::string_view> want;
  } cases[] = {
      {"ChatGPT", "chatgpt"},
      {"chatgpt", std::nullopt},
      {"Claude", "claude-web"},
      {"Claude Helper", std::nullopt},
      {"https://CLAUDE.AI/chat/abc", "claude-web"},
      {"https://claude.ai/chat/x?ref=chatgpt.com", "chatgpt"},  // earlier row wins
      {"https://gemini.google.com/app/1234", "gemini"},
      {"https://chat.deepseek.com/a/chat/s/1", "deepseek"},
      {"Grok - grok.com", "grok"},
      {"https://example.com/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(source_from_host(c.text), c.want) << c.text;
}

// A bare site address or its root path is not a conversation, nor is an id carried in a query
// string; a final path segment of twelve bytes counts, eleven does not.
TEST(IsConversationUrl, Table) {
  struct Case {
    const char* url;
    bool want;
  } cases[] = {
      {"chatgpt.com/c/6f1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8", true},
      {"https://claude.ai", false},
      {"https://claude.ai/", false},
      {"https://claude.ai/chat/6f1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8/", true},
      {"https://claude.ai/new?id=6f1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8", false},
      {"https://x.com/abcdefghijk", false},   // 11 bytes
      {"https://x.com/abcdefghijkl", true},   // 12 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(is_conversation_url(c.url), c.want) << c.url;
}

// ASCII text takes a shortcut past ICU; both ways must agree with full
// Unicode lower-casing.
TEST(UnicodeLower, AsciiAndBeyond) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Always USE pnpm 42 {x}", "always use pnpm 42 {x}"},
      {std::string("NUL\0INSIDE", 10), std::string("nul\0inside", 10)},
      {"ÄÖÜ and ASCII", "äöü and ascii"},
      {"ΣΟΦΟΣ", "σοφος"},  // final sigma
      {"İstanbul", "i̇stanbul"},
      {"bad \xff BYTE", "bad \xef\xbf\xbd byte"},
  };
  // The NUL case keeps its embedded byte because both strings are built with an explicit length;
  // the invalid byte comes back as the UTF-8 bytes of the replacement character.
  for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorn
