#include "recall/redact.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vorn {
namespace {

// Fake credentials are assembled at run time so no credential-shaped literal
// sits in the repository. The alphabet has no vowels and no x, so a fake
// value never contains a placeholder word by accident.
std::string fake(const std::string& prefix, size_t total, const char* alphabet = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789") {
  std::string s = prefix;
  std::string a = alphabet;
  uint32_t x = 2463534242u + static_cast<uint32_t>(total * 7 + prefix.size());
  while (s.size() < total) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s += a[x % a.size()];
  }
  return s;
}

std::string aws_key_id() { return fake("AKIA", 20, "BCDFGHJKLMNPQRSTVWZ234567"); }

std::string jwt() {
  // {"alg":"HS256","typ":"JWT"} . {"sub":"1234567890","name":"Ada"} . signature
  return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkFkYSJ9." +
         fake("", 43, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789-_");
}

std::string pem_body(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += fake("MII", 64, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/") + "\n";
  return s;
}

struct SecretCase {
  const char* what;
  std::string text;    // realistic surrounding text holding the secret
  std::string secret;  // must not survive
  std::string kind;    // expected label; empty: a kind the rules do not cover
};

std::vector<SecretCase> secret_cases() {
  std::string anthropic = fake("sk-ant-api03-", 108);
  std::string openai = fake("sk-proj-", 56);
  std::string gh_pat = fake("github_pat_11ABCDEFG0", 93);
  std::string ghp = fake("ghp_", 40);
  std::string gho = fake("gho_", 40);
  std::string ghs = fake("ghs_", 40);
  std::string glpat = fake("glpat-", 26);
  std::string xoxb = fake("xoxb-", 56);
  std::string xoxp = fake("xoxp-", 72);
  std::string sk_live = fake("sk_live_", 32);
  std::string sk_test = fake("sk_test_", 32);
  std::string rk_live = fake("rk_live_", 32);
  std::string npm = fake("npm_", 40);
  std::string google = fake("AIza", 39);
  std::string aws_secret = fake("", 40, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  std::string key_id = aws_key_id();
  std::string token = jwt();
  std::string body = pem_body(25);
  std::string pw = "Tr0ub4dor-Horse-Battery";
  return {
      {"anthropic key passed to a client", "client = Anthropic(api_key=\"" + anthropic + "\")", anthropic,
       "anthropic key"},
      {"openai key in a .env line", "OPENAI_API_KEY=" + openai, openai, "openai key"},
      {"openai key in a curl header", "curl https://api.openai.com/v1/models -H \"Authorization: Bearer " + openai + "\"",
       openai, "openai key"},
      {"github fine-grained token in prose", "I rotated it, the new one is " + gh_pat + " and it expires in 30 days.",
       gh_pat, "github token"},
      {"github classic token exported", "export GITHUB_TOKEN=" + ghp, ghp, "github token"},
      {"github oauth token in a JSON reply", "{\"access_token\": \"" + gho + "\", \"token_type\": \"bearer\"}", gho,
       "github token"},
      {"github app token in a header", "Authorization: token " + ghs, ghs, "github token"},
      {"gitlab token exported", "export GITLAB_TOKEN=" + glpat, glpat, "gitlab token"},
      {"gitlab token in a curl header", "curl --header \"PRIVATE-TOKEN: " + glpat + "\" https://gitlab.com/api/v4/projects",
       glpat, "gitlab token"},
      {"slack bot token in YAML", "  SLACK_BOT_TOKEN: " + xoxb, xoxb, "slack token"},
      {"slack user token in prose", "use " + xoxp + " for the user scope", xoxp, "slack token"},
      {"stripe live key assigned", "Stripe.api_key = '" + sk_live + "'", sk_live, "stripe live key"},
      {"stripe test key in curl -u", "curl https://api.stripe.com/v1/charges -u " + sk_test + ":", sk_test,
       "stripe test key"},
      {"stripe restricted key in a .env line", "STRIPE_RESTRICTED=" + rk_live, rk_live, "stripe restricted key"},
      {"npm token in .npmrc", "//registry.npmjs.org/:_authToken=" + npm, npm, "npm token"},
      {"google api key in a query string",
       "GET https://maps.googleapis.com/maps/api/geocode/json?address=Paris&key=" + google, google, "google api key"},
      {"aws access key id in credentials file", "aws_access_key_id = " + key_id, key_id, "aws access key"},
      {"aws access key id in prose", "the CI user is " + key_id + ", rotate it monthly", key_id, "aws access key"},
      {"aws secret access key in credentials file", "aws_secret_access_key = " + aws_secret, aws_secret, "credential"},
      {"jwt in a bearer header", "Authorization: Bearer " + token, token, "jwt"},
      {"jwt in a cookie", "Cookie: session=" + token + "; theme=dark", token, "jwt"},
      {"rsa private key block", "here is the deploy key:\n-----BEGIN RSA PRIVATE KEY-----\n" + body +
                                    "-----END RSA PRIVATE KEY-----\nadd it to the server",
       body.substr(0, 40), "private key"},
      {"openssh private key block", "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "-----END OPENSSH PRIVATE KEY-----",
       body.substr(0, 40), "private key"},
      {"private key inside a service-account JSON line",
       "  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\n" + body.substr(0, 64) + "\\n-----END PRIVATE KEY-----\\n\",",
       body.substr(0, 40), "private key"},
      {"password assignment in a .env line", "DB_PASSWORD=" + pw, pw, "credential"},
      {"password in YAML", "database:\n  password: \"" + pw + "\"", pw, "credential"},
      {"password in a JSON config", "{\n  \"password\": \"" + pw + "\",\n  \"user\": \"app\"\n}", pw, "credential"},
      {"password on a command line flag", "mysql --user=root --password=" + pw + " shop", pw, "credential"},
      {"password through docker -e", "docker run -e POSTGRES_PASSWORD=" + pw + " -d postgres:16", pw, "credential"},
      {"client secret assignment", "GOOGLE_CLIENT_SECRET=" + fake("GOCSPX-", 35), fake("GOCSPX-", 35), "credential"},
      {"rails secret key base in .env", "SECRET_KEY_BASE=" + aws_secret, aws_secret, "credential"},
      {"stripe key under a secret name keeps the vendor kind", "STRIPE_SECRET_KEY=" + sk_live, sk_live,
       "stripe live key"},
      // Kinds the rules do not cover: they leak and are listed in the closing note.
      {"password in a database URL", "DATABASE_URL=postgres://app:" + pw + "@db.internal:5432/shop", pw, ""},
      {"token in a git remote URL", "git clone https://oauth2:" + glpat.substr(0, 6) + "Q" + fake("", 19) +
                                        "@gitlab.com/group/project.git",
       glpat.substr(0, 6) + "Q" + fake("", 19), ""},
      {"opaque bearer token", "curl -H \"Authorization: Bearer " + fake("", 40, "0123456789abcdf") + "\" https://api.example.org",
       fake("", 40, "0123456789abcdf"), ""},
      {"aws temporary access key id", "the session key is " + fake("ASIA", 20, "BCDFGHJKLMNPQRSTVWZ234567"),
       fake("ASIA", 20, "BCDFGHJKLMNPQRSTVWZ234567"), ""},
      {"slack app-level token", "socket mode needs " + fake("xapp-1-", 60), fake("xapp-1-", 60), ""},
      {"password in a later member of a one-line JSON object", "{\"user\":\"app\",\"password\":\"" + pw + "\"}",
       pw, ""},
      {"password glued to mysql -p", "mysql -u root -p" + pw + " shop", pw, ""},
  };
}

TEST(RedactSecrets, SecretTable) {
  int redacted = 0;
  int gaps = 0;
  std::vector<SecretCase> cases = secret_cases();
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = redact_secrets(c.text, true);
    if (c.kind.empty()) {
      // Documented gap: if this starts failing, the rules grew; move the row up.
      EXPECT_EQ(out, c.text);
      ++gaps;
      continue;
    }
    EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
    EXPECT_NE(out.find("[redacted: " + c.kind + "]"), std::string::npos) << out;
    EXPECT_TRUE(out.starts_with("_Vorn removed 1 " + c.kind + " from this handover.")) << out;
    if (out.find(c.secret) == std::string::npos) ++redacted;
  }
  std::printf("secret table: %d of %zu redacted, %d kinds not covered\n", redacted, cases.size(), gaps);
}

struct PlainCase {
  const char* what;
  std::string text;
  bool redacted_anyway;  // the rules take it for a credential (listed in the closing note)
};

TEST(RedactSecrets, OrdinaryTextTable) {
  std::vector<PlainCase> cases = {
      {"C++ loop", "for (size_t i = 0; i < n; ++i) total += sizes[i];", false},
      {"python accessor", "def get_token(self):\n    return self._token", false},
      {"javascript call", "const token = await auth.getToken({ refresh: true });", false},
      {"sha-256 line", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.txt", false},
      {"commit ids", "commit 3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39\n3f2a9c1 Fix the parser", false},
      {"uuid", "session 550e8400-e29b-41d4-a716-446655440000 ended at 10:42", false},
      {"base64 image",
       "![chart](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==)",
       false},
      {"prose about tokens", "The token bucket refills every second, so password reset emails are throttled.", false},
      {"prose with a colon", "Remember the secret: ship small changes often.", false},
      {"url with a scheme", "See https://docs.python.org/3/library/secrets.html for token_hex.", false},
      {"placeholder in a .env template", "OPENAI_API_KEY=your-api-key-here\nDB_PASSWORD=changeme", false},
      {"masked password", "password: ********", false},
      {"short words with vendor prefixes", "sk-learn and ghp_x and AIza are not keys", false},
      {"log line", "2024-05-01T10:00:00Z INFO server: listening on :8080", false},
      {"html form", "<input type=\"password\" name=\"password\" autocomplete=\"off\">", false},
      {"jwt-like with base64 plus", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx+MjM0NTY3ODkwIn0.abc", false},
      {"markdown table", "| name | kind |\n|---|---|\n| token | text |", false},
      {"token counts in usage JSON", "{\"prompt_tokens\": 1200, \"completion_tokens\": 340}", true},
      {"form field description", "Password: at least 12 characters", true},
      {"header name constant", "API_KEY_HEADER = \"X-Api-Key\"", true},
  };
  int unchanged = 0;
  int over = 0;
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = redact_secrets(c.text, false);
    if (c.redacted_anyway) {
      EXPECT_NE(out, c.text);
      ++over;
    } else {
      EXPECT_EQ(out, c.text);
      if (out == c.text) ++unchanged;
    }
  }
  std::printf("ordinary table: %d of %zu unchanged, %d taken for credentials by the rules\n", unchanged, cases.size(),
              over);
}

TEST(RedactSecrets, WrappingStaysOnlyTheTokenIsReplaced) {
  std::string key = fake("sk-ant-", 40);
  std::string out = redact_secrets("key = \"" + key + "\", next", false);
  EXPECT_EQ(out,
            "<redactions>Vorn removed 1 anthropic key from this handover. Ask for any credential you need rather than "
            "guessing it.</redactions>\nkey = \"[redacted: anthropic key]\", next");
}

TEST(RedactSecrets, ClassifiesByTableOrderAndLength) {
  struct Row {
    std::string token;
    std::string kind;  // empty: none
  };
  std::vector<Row> rows = {
      {fake("sk-ant-", 30), "anthropic key"},
      {fake("sk-ant-", 25), "openai key"},
      {fake("sk-ant-", 15), ""},
      {fake("sk-", 20), "openai key"},
      {fake("sk-", 19), ""},
      {fake("ghp_", 30), "github token"},
      {fake("ghp_", 29), ""},
      {fake("github_pat_", 30), "github token"},
      {fake("AIza", 35), "google api key"},
      {fake("AIza", 34), ""},
      {fake("xoxb-", 20), "slack token"},
      {fake("sk_live_", 20), "stripe live key"},
      {fake("npm_", 30), "npm token"},
      {aws_key_id(), "aws access key"},
      {aws_key_id() + "Q", ""},
      {"AKIA" + fake("", 16, "bcdfghjkmnpq"), ""},
      {jwt(), "jwt"},
      {"eyJhbGci.eyJzdWIi.x", "jwt"},
      {"eyJhbGc.eyJzdWIi.x", ""},   // first part under 8 bytes
      {"eyJhbGci.eyJzdWIi.", ""},   // empty signature
      {"eyJhbGci.eyJzdWIi.x.y", ""},
      {"eyJhbGci.eyJz/WIi.x", ""},
      {"abJhbGci.eyJzdWIi.x", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.token);
    std::optional<std::string_view> kind = classify_secret_token(r.token);
    if (r.kind.empty())
      EXPECT_FALSE(kind.has_value());
    else
      EXPECT_EQ(kind.value_or("none"), r.kind);
  }
}

TEST(RedactSecrets, NoteListsKindsInOrderOfFirstAppearance) {
  std::string text = "first " + fake("ghp_", 40) + "\nthen " + fake("gho_", 40) + " and " + fake("xoxb-", 40) + "\n";
  std::string out = redact_secrets(text, true);
  EXPECT_TRUE(out.starts_with("_Vorn removed 2 github tokens, 1 slack token from this handover. Ask for any "
                              "credential you need rather than guessing it._\n\nfirst [redacted: github token]\n"))
      << out;
  EXPECT_TRUE(out.ends_with("[redacted: slack token]\n"));
}

TEST(RedactSecrets, PrivateKeyBlocks) {
  std::string block = "-----BEGIN EC PRIVATE KEY-----\n" + pem_body(26) + "-----END EC PRIVATE KEY-----\n";
  EXPECT_EQ(redact_secrets("before\n" + block + "after", true),
            "_Vorn removed 1 private key from this handover. Ask for any credential you need rather than guessing "
            "it._\n\nbefore\n[redacted: private key]\nafter");
  // No end line: everything after the begin line goes.
  EXPECT_TRUE(redact_secrets("a\n-----BEGIN PRIVATE KEY-----\nMIIE\nrest\nmore\n", false)
                  .ends_with("</redactions>\na\n[redacted: private key]\n"));
  // A public key or certificate is not a private key.
  std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----";
  EXPECT_EQ(redact_secrets(cert, false), cert);
}

// A key held on one line (a JSON string with escaped line breaks) used to
// start a block that never ended, dropping the rest of the handover.
TEST(RedactSecrets, OneLineKeyDoesNotSwallowTheRest) {
  std::string text = "{\n  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nMIIEvQ\\n-----END PRIVATE KEY-----\\n\",\n"
                     "  \"client_email\": \"ci@proj.iam.gserviceaccount.com\"\n}\nclosing words";
  EXPECT_TRUE(redact_secrets(text, true).ends_with(
      "{\n[redacted: private key]\n  \"client_email\": \"ci@proj.iam.gserviceaccount.com\"\n}\nclosing words"));
}

TEST(RedactSecrets, Assignments) {
  struct Row {
    std::string in;
    std::string out;  // without the note; same as in when nothing is redacted
  };
  std::vector<Row> rows = {
      {"DB_PASSWORD = hunter2hunter2", "DB_PASSWORD = [redacted: credential]"},
      {"DB_PASSWORD=hunter2", "DB_PASSWORD=hunter2"},                // 7 bytes
      {"DB_PASSWORD=example-pass", "DB_PASSWORD=example-pass"},      // placeholder
      {"DB_PASSWORD=**********", "DB_PASSWORD=**********"},          // masked
      {"DB_PASSWORD=<...>.<..>", "DB_PASSWORD=<...>.<..>"},
      {"Note that the password: hunter2hunter2", "Note that the password: hunter2hunter2"},
      {"api_token := 'abcdefgh12345678'", "api_token := '[redacted: credential]'"},
      {"TOKEN=abcdefgh12 and abcdefgh12 again", "TOKEN=[redacted: credential]"},
      {"SECRET=abcd1234 x abcd1234", "SECRET=[redacted: credential]"},
      {"  export\tAWS_SECRET_ACCESS_KEY=abcdefgh12345678", "  export\tAWS_SECRET_ACCESS_KEY=[redacted: credential]"},
      {"exporter_token=abcdefgh12345678", "exporter_token=[redacted: credential]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    std::string out = redact_secrets(r.in, false);
    size_t note_end = out.find("</redactions>\n");
    if (note_end != std::string::npos) out = out.substr(note_end + 14);
    EXPECT_EQ(out, r.out);
  }
}

TEST(RedactSecrets, VendorPrefixCountsOnlyAtTheStartOfAToken) {
  std::string key = fake("ghp_", 36);
  EXPECT_EQ(redact_secrets("x" + key + "|" + key, true), "x" + key + "|" + key);
  EXPECT_TRUE(redact_secrets("(" + key + ")", true).ends_with("([redacted: github token])"));
}

TEST(RedactSecrets, SecretsInsideOneToken) {
  struct Row {
    std::string in;
    std::string out;
  };
  std::string ghp = fake("ghp_", 40);
  std::vector<Row> rows = {
      {"docker run -e GITHUB_TOKEN=" + ghp + " img", "docker run -e GITHUB_TOKEN=[redacted: github token] img"},
      {"open https://x.io/cb?state=ok&access_token=abcdefgh12345678&x=1",
       "open https://x.io/cb?state=ok&access_token=[redacted: credential]&x=1"},
      {"run --password=\"hunter2hunter2\" now", "run --password=\"[redacted: credential]\" now"},
      {"run --password=changeme now", "run --password=changeme now"},
      {"x --size=1024 --name=token", "x --size=1024 --name=token"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    std::string out = redact_secrets(r.in, false);
    size_t note_end = out.find("</redactions>\n");
    if (note_end != std::string::npos) out = out.substr(note_end + 14);
    EXPECT_EQ(out, r.out);
  }
}

TEST(RedactSecrets, SpacingAndLineEndings) {
  EXPECT_EQ(redact_secrets("", true), "");
  EXPECT_EQ(redact_secrets("a  b\t c\n\n\nd", true), "a  b\t c\n\n\nd");
  EXPECT_EQ(redact_secrets("a\r\nb\r\n", true), "a\nb\n");
  EXPECT_EQ(redact_secrets("one\n", true), "one\n");
  std::string key = fake("ghp_", 40);
  EXPECT_TRUE(redact_secrets("a  " + key + "  b", true).ends_with("\n\na  [redacted: github token]  b"));
  // Invalid UTF-8 passes through byte for byte.
  std::string bad = "caf\xC3 \xFF\xFE ok";
  EXPECT_EQ(redact_secrets(bad, true), bad);
}

TEST(RedactSecrets, StripWrapping) {
  EXPECT_EQ(strip_wrapping("(\"`[{<x>}]`\"),;"), "x");
  EXPECT_EQ(strip_wrapping("\\'a'b\\"), "a'b");
  EXPECT_EQ(strip_wrapping("\"\""), "");
  EXPECT_EQ(strip_wrapping("a.b:"), "a.b:");
}

}  // namespace
}  // namespace vorn
