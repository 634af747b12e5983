// Quoting for a POSIX shell: the text comes back unchanged from `sh`, whatever
// it holds.
#include "base/text/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vorn {
namespace {

TEST(ShellQuote, Table) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"plain", "'plain'"},
      {"''", "''\\'''\\'''"},
      {"$HOME `id` \\ \"x\"\n", "'$HOME `id` \\ \"x\"\n'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
}

TEST(ShellQuote, TheShellReadsItBack) {
  for (std::string text : {"it's", "a 'b' \"c\" $d `e` \\f\n!g *", "", "\xe2\x80\x99 \xff"}) {
    std::string command = "printf '%s' " + shell_quote(text);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string got;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(got, text);
  }
}

}  // namespace
}  // namespace vorn
