// The decoded views: what each decoder makes of a text, and that every
// part of a view maps back to the bytes it was decoded from.
#include "recall/detect/decoded_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::credential {
namespace {

TEST(DecodedViews, DecodeAndMapBack) {
  struct Row {
    const char* what;
    std::string text;
    std::string view;
    std::string part;      // a part of the view
    std::string original;  // the bytes it maps back to
  };
  std::vector<Row> rows = {
      {"JSON escapes", "{\\\"password\\\":\\\"Xq7\\u00f1\\\"}\\nnext", "{\"password\":\"Xq7\u00f1\"}\nnext",
       "Xq7\u00f1", "Xq7\\u00f1"},
      {"a surrogate pair", "key \\ud83d\\udd11 x", "key \U0001F511 x", "\U0001F511",
       "\\ud83d\\udd11"},
      {"escaped twice", "{\\\\\\\"token\\\\\\\":1}", "{\"token\":1}", "token", "token"},
      {"percent-encoding", "token%3Dghp_x%2By", "token=ghp_x+y", "ghp_x+y", "ghp_x%2By"},
      {"percent-encoding twice", "a%253Db", "a=b", "=", "%253D"},
      {"HTML entities", "{&quot;k&quot;:&#39;v&#x27;}", "{\"k\":'v'}", "'v'", "&#39;v&#x27;"},
      {"a colour code", "\x1b[1;32mghp_abc\x1b[0m done", "ghp_abc done", "ghp_abc", "ghp_abc"},
      {"an escaped colour code", "\\u001b[33mgho_abc\\u001b[0m", "gho_abc", "gho_abc", "gho_abc"},
      {"a window title", "\x1b]0;title\x07text", "text", "text", "text"},
      {"a caret escape", "^[[31mred^[[0m", "red", "red", "red"},
      {"a colour code that lost its escape", "** [1;32mghp_abc [0m**", "** ghp_abc **", "ghp_abc",
       "ghp_abc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<DecodedView> view = decoded_view(r.text);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text, r.view);
    size_t at = view->text.find(r.part);
    ASSERT_NE(at, std::string::npos);
    auto [from, to] = view->original(at, at + r.part.size());
    EXPECT_EQ(r.text.substr(from, to - from), r.original);
  }
  // Nothing encoded: no view.
  EXPECT_FALSE(decoded_view("plain text, 100% sure & done\\"));
  EXPECT_FALSE(decoded_view("a[i] = b[1;2]; m[0] [m] [;m]"));
}

TEST(DecodedViews, ContinuedLiteralsAreJoined) {
  struct Row {
    const char* what;
    std::string text;
    std::string view;  // empty: nothing joined
  };
  std::vector<Row> rows = {
      {"implicit concatenation", "t = (\"abc\"\n     \"def\")", "t = (\"abcdef\")"},
      {"with +", "t = \"abc\" +\n  \"def\";", "t = \"abcdef\";"},
      {"with + on the next line", "t = 'abc'\n  + 'def'", "t = 'abcdef'"},
      {"PHP's dot", "$t = 'abc' .\n 'def';", "$t = 'abcdef';"},
      {"a list of strings", "[\"abc\",\n \"def\"]", ""},
      {"an empty string", "x = \"\"\n\"def\"", ""},
      {"different quotes", "\"abc\"\n'def'", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::optional<DecodedView> view = joined_literals_view(r.text);
    if (r.view.empty()) {
      EXPECT_FALSE(view);
      continue;
    }
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text, r.view);
    ASSERT_EQ(view->joins.size(), 1u);
    size_t at = view->text.find("abcdef");
    auto [from, to] = view->original(at, at + 6);
    EXPECT_EQ(r.text.substr(from, 3), "abc");
    EXPECT_TRUE(r.text.substr(0, to).ends_with("def"));
  }
}

}  // namespace
}  // namespace vorn::credential
