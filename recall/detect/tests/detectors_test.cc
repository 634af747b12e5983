// The detector table row by row: each row finds its credential in a line
// shaped as people write it, and every row of the table has such a line
// here (a vendor added to the table is added to this table too).
#include "recall/detect/detectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "recall/detect/detector_table.h"

namespace vorn::credential {
namespace {

// A value made at run time, so no credential-shaped literal sits in the
// tree; no vowels and no x, so it never holds a stand-in word.
std::string made(size_t n, std::string_view alphabet = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789",
                 uint32_t seed = 7) {
  uint32_t x = 2463534242u ^ (seed * 2654435761u) ^ static_cast<uint32_t>(n);
  std::string out;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += alphabet[x % alphabet.size()];
  }
  return out;
}

struct Case {
  std::string rule;
  std::string text;   // a line or a few
  std::string value;  // what is found
  std::string kind;
};

std::vector<Case> cases() {
  const std::string b64 = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/";
  const std::string hex = "0123456789abcdef";
  std::string pw = made(11) + "7";
  std::string key = made(24, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789", 3);
  std::string aws_secret = "Kq7" + made(37, b64);
  std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ0YWJsZSJ9." + made(43);
  std::string telegram = "123456789:AA" + made(33);
  return {
      {"anthropic-key", "key " + ("sk-ant-api03-" + made(60)), "sk-ant-api03-" + made(60), "anthropic key"},
      {"github-fine-grained-token", "github_pat_11" + made(60), "github_pat_11" + made(60), "github token"},
      {"stripe-live-key", "sk_live_" + made(24), "sk_live_" + made(24), "stripe live key"},
      {"stripe-test-key", "sk_test_" + made(24), "sk_test_" + made(24), "stripe test key"},
      {"stripe-restricted-key", "rk_live_" + made(24), "rk_live_" + made(24), "stripe restricted key"},
      {"gitlab-token", "glpat-" + made(20), "glpat-" + made(20), "gitlab token"},
      {"slack-token", "xoxb-" + made(40), "xoxb-" + made(40), "slack token"},
      {"slack-rotating-token", "xoxe.xoxp-1-" + made(60), "xoxe.xoxp-1-" + made(60), "slack token"},
      {"github-token", "(ghp_" + made(36) + ")", "ghp_" + made(36), "github token"},
      {"npm-token", "npm_" + made(36), "npm_" + made(36), "npm token"},
      {"google-api-key", "key=AIza" + made(35), "AIza" + made(35), "google api key"},
      {"hugging-face-token", "hf_" + made(34, "BCDFGHbcdfgh"), "hf_" + made(34, "BCDFGHbcdfgh"),
       "hugging face token"},
      {"sendgrid-key", "SG." + made(22) + "." + made(43), "SG." + made(22) + "." + made(43),
       "sendgrid key"},
      {"pypi-token", "pypi-AgEIcHlwaS5vcmc" + made(80), "pypi-AgEIcHlwaS5vcmc" + made(80), "pypi token"},
      {"stripe-webhook-secret", "whsec_" + made(32), "whsec_" + made(32), "stripe webhook secret"},
      {"digitalocean-token", "dop_v1_" + made(64, hex), "dop_v1_" + made(64, hex), "digitalocean token"},
      {"shopify-token", "shpat_" + made(32, hex), "shpat_" + made(32, hex), "shopify token"},
      {"telegram-bot-token", "https://api.telegram.org/bot" + telegram + "/getMe", telegram,
       "telegram bot token"},
      {"openai-key", "sk-proj-" + made(48), "sk-proj-" + made(48), "openai key"},
      {"aws-access-key-id", "id AKIA" + made(16, "BCDFGHJKLMNPQRSTVWZ234567"),
       "AKIA" + made(16, "BCDFGHJKLMNPQRSTVWZ234567"), "aws access key"},
      {"jwt", "Authorization: " + jwt, jwt, "jwt"},
      {"slack-webhook", "https://hooks.slack.com/services/T0/B0/" + made(24), "T0/B0/" + made(24),
       "slack webhook"},
      {"discord-webhook", "https://discord.com/api/webhooks/123456789012345678/" + made(68),
       "123456789012345678/" + made(68), "discord webhook"},
      {"aws-session-token", "FwoGZXIvYXdzE" + made(200, b64), "FwoGZXIvYXdzE" + made(200, b64),
       "aws session token"},
      {"azure-storage-key", "AccountName=a;AccountKey=" + made(86, b64) + "==",
       made(86, b64) + "==", "azure storage key"},
      {"azure-shared-access-key", "SharedAccessKeyName=Root;SharedAccessKey=" + made(43, b64) + "=",
       made(43, b64) + "=", "azure shared access key"},
      {"docker-auth", "{\"auth\":\"ZGVwbG95Ok" + made(22) + "\"}", "ZGVwbG95Ok" + made(22),
       "docker auth"},
      {"authorization-header", "Authorization: Bearer " + key, key, "credential"},
      {"secret-assignment", "export DEPLOY_API_KEY=" + key, key, "credential"},
      {"typed-secret-declaration", "var apiToken string = \"" + key + "\"", key, "credential"},
      {"secret-table-row", "| DB password | " + pw + " |", pw, "credential"},
      {"odbc-password", "Server=db;Uid=app;Pwd={" + pw + "};", pw, "credential"},
      {"url-user-token", "git push https://ghp_" + made(36) + "@github.com/a/b.git",
       "ghp_" + made(36), "github token"},
      {"url-password", "postgres://app:" + pw + "@db/app", pw, "credential"},
      {"mysql-glued-password", "mysql -u root -p" + pw + " shop", pw, "credential"},
      {"sshpass-password", "sshpass -p '" + pw + "' ssh pi@host", pw, "credential"},
      {"redis-cli-password", "redis-cli -h cache -a " + pw + " ping", pw, "credential"},
      {"password-flag", "app --db-password " + pw, pw, "credential"},
      {"registry-login-password", "podman login -u ci -p " + pw + " quay.io", pw, "credential"},
      {"curl-user-password", "curl -u ci:" + pw + " https://x.io", pw, "credential"},
      {"password-in-prose", "the password is " + pw + ".", pw, "credential"},
      {"mysql-identified-by", "ALTER USER 'app'@'%' IDENTIFIED BY '" + pw + "';", pw, "credential"},
      {"postgres-role-password", "ALTER ROLE app WITH PASSWORD '" + pw + "';", pw, "credential"},
      {"pgpass-line", "db.internal:5432:*:app:" + pw, pw, "credential"},
      {"netrc-password", "machine x.io\n  login ci\n  password " + pw, pw, "credential"},
      {"aws-secret-access-key", "the AWS keys:\n" + aws_secret, aws_secret, "aws secret key"},
      {"yaml-block-value", "db:\n  password: |-\n    " + pw, pw, "credential"},
  };
}

std::vector<Found> scan(const std::string& text) { return find_credentials(text); }

TEST(Detectors, EveryRowCompiles) { EXPECT_EQ(detector_problems(), ""); }

TEST(Detectors, EveryRowFindsItsCredential) {
  std::set<std::string> seen;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.rule + ": " + c.text);
    std::vector<Found> found = scan(c.text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rule, c.rule);
    EXPECT_EQ(c.text.substr(found[0].at, found[0].size), c.value);
    EXPECT_EQ(found[0].kind, c.kind);
    seen.insert(c.rule);
  }
  for (const Detector& d : detector_table()) EXPECT_TRUE(seen.contains(std::string(d.id))) << d.id;
  std::set<std::string_view> ids;
  for (const Detector& d : detector_table()) EXPECT_TRUE(ids.insert(d.id).second) << d.id;
}

// A line of 4 KB or more is read by a keyword row only where its pattern
// lets a match lie: around its keywords, from the line's start, or nowhere
// when the line lacks a byte every match holds. Each row's line, inside
// long lines of escaped text, prose, table cells and text outside ASCII
// that hold keywords far from it, is read as it is alone; so are keywords
// written with characters that fold to ASCII letters, and a name that starts
// thousands of bytes before its keyword.
TEST(Detectors, LongLinesAreReadAsShortOnes) {
  std::string escaped, prose, cells, other;
  for (uint32_t k = 0; escaped.size() < 6000; ++k)
    escaped += "\\n" + made(3, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789", k) +
               (k % 300 == 150 ? "\\npwd" : "");
  while (prose.size() < 6000) prose += "the pwd of the day is in the token vault, see the key ring ";
  while (cells.size() < 6000) cells += "a = b { c } | d - e pwd ";
  while (other.size() < 6000) other += "\u043f\u0430\u0440\u043e\u043b\u044c \u4e2d\u6587 pwd ";
  std::string key = made(24, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789", 3);
  std::vector<Case> all = cases();
  all.push_back({"folded", "to\u212Aen=" + key, "", ""});
  all.push_back({"folded", "pa\u017F\u017Fword = " + key, "", ""});
  all.push_back({"far name", std::string(5000, 'a') + "_password=" + key, "", ""});
  all.push_back({"far name", "--" + std::string(5000, 'a') + "-pwd " + key, "", ""});
  for (const Case& c : all) {
    // A .pgpass line ends where its password does; the others span lines.
    if (c.text.find('\n') != std::string::npos || c.rule == "pgpass-line") continue;
    std::vector<Found> alone = scan(c.text);
    for (const std::string* filler : {&escaped, &prose, &cells, &other}) {
      for (bool before : {false, true}) {
        if (before && c.rule == "secret-table-row") continue;  // a row starts its line
        std::string text = before ? *filler + " " + c.text : c.text + " " + *filler;
        SCOPED_TRACE(c.rule + (before ? " after " : " before ") + filler->substr(0, 12) + ": " + c.text.substr(0, 60));
        size_t shift = before ? filler->size() + 1 : 0;
        std::vector<Found> within;
        for (const Found& f : scan(text))
          if (f.at >= shift && f.at < shift + c.text.size())
            within.push_back(Found{f.at - shift, f.size, f.kind, f.by_shape, f.hunted, f.rule});
        ASSERT_EQ(within.size(), alone.size());
        for (size_t k = 0; k < alone.size(); ++k) {
          EXPECT_EQ(within[k].at, alone[k].at);
          EXPECT_EQ(within[k].size, alone[k].size);
          EXPECT_EQ(within[k].rule, alone[k].rule);
        }
      }
    }
  }
}

// RE2 reads a row's words with case folded, the long s as "s" and the
// Kelvin sign as "k": a long line is read around such a word too.
TEST(Detectors, LongLinesAreReadAroundFoldedWords) {
  std::string filler;
  while (filler.size() < 6000) filler += "\\nbcd";
  std::string pw = made(12);
  std::string text = filler + " pwd " + filler + " Pa\u017F\u017Fword={" + pw + "} " + filler;
  std::vector<Found> found = scan(text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(text.substr(found[0].at, found[0].size), pw);
}

// What looks like a credential only in part, or stands where documentation
// leaves one out, is not found.
TEST(Detectors, LookalikesAreNotFound) {
  std::vector<std::string> texts = {
      "x" + ("ghp_" + made(36)),                    // inside a word
      "\u00C4ghp_" + made(36),                       // glued to a Latin word
      "ghp_" + made(20),                             // too short
      "AKIA" + made(16, "BCDFGHJKLMNPQRSTVWZ234567") + "Q",  // too long
      "sk-learn-notes-for-the-reading-group",
      "see https://discord.com/api/webhooks/123/short",
      "12345678:abc",
      "host:5432:db:user:password",
      "| password | string | the user's password |",
      "CREATE USER app IDENTIFIED BY 'password';",
      "sshpass -p password ssh host",
      "redis-cli -a $REDIS_PASSWORD ping",
      "curl -u $USER:$TOKEN https://x.io",
      "docker login -u ci -p $CI_TOKEN",
      "var apiToken string = os.Getenv(\"API_TOKEN\")",
      "credentials: kEnumerableProperty",
      "secret = mSecretKeyProvider;",
      "apiKey = gApiKeyFromSettings",
      "AWS says the key is " + std::string(40, 'a'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(scan(text).empty());
  }
}

}  // namespace
}  // namespace vorn::credential
