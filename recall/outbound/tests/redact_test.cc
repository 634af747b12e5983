#include "recall/outbound/redact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "recall/outbound/tests/secret_cases.h"
#include "recall/outbound/tests/shape_table.h"

namespace vorn {
namespace {

// The redacted text after the tagged note, when there is one.
std::string without_note(const std::string& out) {
  size_t end = out.find("</redactions>\n");
  return end == std::string::npos ? out : out.substr(end + 14);
}

std::string without_markdown_note(const std::string& out) {
  if (!out.starts_with("_Vorn removed")) return out;
  return out.substr(out.find("._\n\n") + 4);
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
  std::printf("secret table: %d of %zu redacted, %d kinds not covered\n", redacted, cases.size(),
              gaps);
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
      {"sha-256 line",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.txt", false},
      {"commit ids", "commit 3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39\n3f2a9c1 Fix the parser",
       false},
      {"uuid", "session 550e8400-e29b-41d4-a716-446655440000 ended at 10:42", false},
      {"base64 image",
       "![chart](data:image/"
       "png;base64,"
       "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJ"
       "ggg==)",
       false},
      {"prose about tokens",
       "The token bucket refills every second, so password reset emails are throttled.", false},
      {"prose with a colon", "Remember the secret: ship small changes often.", false},
      {"url with a scheme", "See https://docs.python.org/3/library/secrets.html for token_hex.",
       false},
      {"placeholder in a .env template", "OPENAI_API_KEY=your-api-key-here\nDB_PASSWORD=changeme",
       false},
      {"masked password", "password: ********", false},
      {"short words with vendor prefixes", "sk-learn and ghp_x and AIza are not keys", false},
      {"log line", "2024-05-01T10:00:00Z INFO server: listening on :8080", false},
      {"html form", "<input type=\"password\" name=\"password\" autocomplete=\"off\">", false},
      {"jwt-like with base64 plus", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx+MjM0NTY3ODkwIn0.abc", false},
      {"markdown table", "| name | kind |\n|---|---|\n| token | text |", false},
      {"token counts in usage JSON", "{\"prompt_tokens\": 1200, \"completion_tokens\": 340}",
       false},
      {"form field description", "Password: at least 12 characters", false},
      {"placeholder with a password word", "password=your-password-here", false},
      {"placeholder in angle brackets", "API_KEY=<your key>", false},
      {"placeholder in a database URL", "postgres://user:password@localhost:5432/app", false},
      {"reference in a database URL", "postgres://app:${DB_PASSWORD}@db:5432/app", false},
      {"git remote without a password", "git clone ssh://git@github.com/acme/api.git", false},
      {"bearer token from the environment", "curl -H \"Authorization: Bearer $TOKEN\" x.io", false},
      {"api key header placeholder", "x-api-key: <your-api-key>", false},
      {"prose about a header", "Send the Authorization: header with every call.", false},
      {"header name constant", "API_KEY_HEADER = \"X-Api-Key\"", false},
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
  std::printf("ordinary table: %d of %zu unchanged, %d taken for credentials by the rules\n",
              unchanged, cases.size(), over);
}

TEST(RedactSecrets, WrappingStaysOnlyTheTokenIsReplaced) {
  std::string key = fake("sk-ant-", 40);
  std::string out = redact_secrets("key = \"" + key + "\", next", false);
  EXPECT_EQ(out,
            "<redactions>Vorn removed 1 anthropic key from this handover. Ask for any credential "
            "you need rather than "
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
      {"eyJhbGc.eyJzdWIi.x", ""},  // first part under 8 bytes
      {"eyJhbGci.eyJzdWIi.", ""},  // empty signature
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
  std::string text = "first " + fake("ghp_", 40) + "\nthen " + fake("gho_", 40) + " and " +
                     fake("xoxb-", 40) + "\n";
  std::string out = redact_secrets(text, true);
  EXPECT_TRUE(out.starts_with(
      "_Vorn removed 2 github tokens, 1 slack token from this handover. Ask for any "
      "credential you need rather than guessing it._\n\nfirst [redacted: github token]\n"))
      << out;
  EXPECT_TRUE(out.ends_with("[redacted: slack token]\n"));
}

TEST(RedactSecrets, PrivateKeyBlocks) {
  std::string block =
      "-----BEGIN EC PRIVATE KEY-----\n" + pem_body(26) + "-----END EC PRIVATE KEY-----\n";
  EXPECT_EQ(redact_secrets("before\n" + block + "after", true),
            "_Vorn removed 1 private key from this handover. Ask for any credential you need "
            "rather than guessing "
            "it._\n\nbefore\n[redacted: private key]\nafter");
  // No end line: the key's lines go, up to the first line that cannot be
  // part of one. A blank line after them is the text's own (it keeps two
  // turns of a conversation apart).
  EXPECT_TRUE(redact_secrets("a\n-----BEGIN PRIVATE KEY-----\nMIIE\nrest\nmore\n", false)
                  .ends_with("</redactions>\na\n[redacted: private key]\n"));
  EXPECT_TRUE(
      redact_secrets("a\n-----BEGIN PRIVATE KEY-----\nMIIEvQIB+/x=\n\nBy the end they were on: x\n",
                     true)
          .ends_with("._\n\na\n[redacted: private key]\n\nBy the end they were on: x\n"));
  std::string encrypted =
      "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,9A2F\n\n" +
      pem_body(3) + "-----END RSA PRIVATE KEY-----\nafter";
  EXPECT_TRUE(redact_secrets(encrypted, true).ends_with("._\n\n[redacted: private key]\nafter"));
  // A public key or certificate is not a private key.
  std::string cert = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----";
  EXPECT_EQ(redact_secrets(cert, false), cert);
}

// A whole key read with line numbers, removed in a diff or quoted line by
// line does not look like bare key lines; its block still runs to its end line.
TEST(RedactSecrets, WholeKeyGoesWhateverItsLinesLookLike) {
  std::vector<std::string> lines = {"-----BEGIN RSA PRIVATE KEY-----"};
  std::string body = pem_body(26);
  for (size_t from = 0; from < body.size();) {
    size_t nl = body.find('\n', from);
    lines.push_back(body.substr(from, nl - from));
    from = nl + 1;
  }
  lines.push_back("-----END RSA PRIVATE KEY-----");
  struct Row {
    const char* what;
    std::string (*decorate)(const std::string& line, size_t n);
  };
  std::vector<Row> rows = {
      {"numbered with an arrow",
       [](const std::string& l, size_t n) {
         char num[16];
         std::snprintf(num, sizeof num, "%6zu", n);
         return std::string(num) + "\u2192" + l;
       }},
      {"numbered with a tab",
       [](const std::string& l, size_t n) { return std::to_string(n) + "\t" + l; }},
      {"removed in a diff", [](const std::string& l, size_t) { return "-" + l; }},
      {"quoted", [](const std::string& l, size_t) { return "> " + l; }},
      {"json lines", [](const std::string& l, size_t) { return "  \"" + l + "\","; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string text = "before\n";
    for (size_t i = 0; i < lines.size(); ++i) text += r.decorate(lines[i], i + 1) + "\n";
    text += "after\n";
    EXPECT_TRUE(
        redact_secrets(text, true).ends_with("._\n\nbefore\n[redacted: private key]\nafter\n"))
        << redact_secrets(text, true);
    EXPECT_EQ(without_note(redact_secrets(text, false)),
              "before\n[redacted: private key]\nafter\n");
  }
  // The start of a key quoted in the summary still ends where the key's lines
  // end, ahead of the same key in full.
  std::string numbered;
  for (size_t i = 0; i < lines.size(); ++i) numbered += rows[0].decorate(lines[i], i + 1) + "\n";
  EXPECT_EQ(without_note(redact_secrets(
                "It opened with: here -----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n"
                "By the end they were on: this\n\n" +
                    numbered + "after",
                false)),
            "[redacted: private key]\nBy the end they were on: this\n\n[redacted: private "
            "key]\nafter");
}

// A key held on one line (a JSON string with escaped line breaks) used to
// start a block that never ended, dropping the rest of the handover.
TEST(RedactSecrets, OneLineKeyDoesNotSwallowTheRest) {
  std::string text =
      "{\n  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nMIIEvQ\\n-----END PRIVATE "
      "KEY-----\\n\",\n"
      "  \"client_email\": \"ci@proj.iam.gserviceaccount.com\"\n}\nclosing words";
  EXPECT_TRUE(redact_secrets(text, true)
                  .ends_with("{\n[redacted: private key]\n  \"client_email\": "
                             "\"ci@proj.iam.gserviceaccount.com\"\n}\nclosing words"));
}

TEST(RedactSecrets, Assignments) {
  struct Row {
    std::string in;
    std::string out;  // without the note; same as in when nothing is redacted
  };
  std::vector<Row> rows = {
      {"DB_PASSWORD = hunter2hunter2", "DB_PASSWORD = [redacted: credential]"},
      // A password name's value is a password when short too, if it has
      // letters and digits; a word is the field's description.
      {"DB_PASSWORD=hunter2", "DB_PASSWORD=[redacted: credential]"},
      {"DB_PASSWORD=pw1", "DB_PASSWORD=pw1"},        // 3 bytes
      {"password: required", "password: required"},  // a word, however long
      {"password: string", "password: string"},
      {"DB_TOKEN=abc123", "DB_TOKEN=abc123"},                    // not a password name
      {"DB_PASSWORD=example-pass", "DB_PASSWORD=example-pass"},  // placeholder
      {"DB_PASSWORD=**********", "DB_PASSWORD=**********"},      // masked
      {"DB_PASSWORD=<...>.<..>", "DB_PASSWORD=<...>.<..>"},
      // Not an assignment (a blank in the name), but a password said in a
      // sentence is still one when it reads as a password.
      {"Note that the password: hunter2hunter2", "Note that the password: [redacted: credential]"},
      {"Note that the password: it must be rotated", "Note that the password: it must be rotated"},
      {"the password: Required.", "the password: Required."},
      {"the password: self.pw1", "the password: self.pw1"},
      {"api_token := 'abcdefgh12345678'", "api_token := '[redacted: credential]'"},
      {"TOKEN=abcdefgh12 and abcdefgh12 again",
       "TOKEN=[redacted: credential] and [redacted: credential] again"},
      {"SECRET=abcd1234 x abcd1234", "SECRET=[redacted: credential] x [redacted: credential]"},
      {"OPENAI_API_KEY = abcd1234efgh5678ijkl9012 please test it",
       "OPENAI_API_KEY = [redacted: credential] please test it"},
      {"PASSWORD='correct horse battery staple' # the one we agreed",
       "PASSWORD='[redacted: credential]' # the one we agreed"},
      {"password: correct-horse-battery-staple", "password: [redacted: credential]"},
      {"token: correct-horse-battery-staple", "token: correct-horse-battery-staple"},
      {"password: read-only", "password: read-only"},
      {"DB_PASSWORD=your-password-here", "DB_PASSWORD=your-password-here"},
      {"DB_PASSWORD=xxxxxxxxxx", "DB_PASSWORD=xxxxxxxxxx"},
      {"API_TOKEN=$API_TOKEN_FROM_VAULT", "API_TOKEN=$API_TOKEN_FROM_VAULT"},
      {"  export\tAWS_SECRET_ACCESS_KEY=abcdefgh12345678",
       "  export\tAWS_SECRET_ACCESS_KEY=[redacted: credential]"},
      {"exporter_token=abcdefgh12345678", "exporter_token=[redacted: credential]"},
      // Letters of other languages belong to a password; other characters end it.
      {"password=contraseña1", "password=[redacted: credential]"},
      {"password: Müller2024, then", "password: [redacted: credential], then"},
      {"DB_PASSWORD=пароль2024", "DB_PASSWORD=[redacted: credential]"},
      {"password: hunter2\u00a0next", "password: [redacted: credential]\u00a0next"},
      {"password=«hunter2»", "password=«[redacted: credential]»"},
      {"password: für", "password: für"},
      {"password: Geheimnis", "password: Geheimnis"},
      // The name of a secret in a value is a stand-in alone, not beside digits.
      {"DB_PASSWORD=Password123!", "DB_PASSWORD=[redacted: credential]"},
      {"export DB_PASSWORD=Secret2024", "export DB_PASSWORD=[redacted: credential]"},
      {"password: Token2024x", "password: [redacted: credential]"},
      {"PGPASSWORD=secret", "PGPASSWORD=secret"},
      {"DB_PASSWORD=changeme-pass", "DB_PASSWORD=changeme-pass"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(without_note(redact_secrets(r.in, false)), r.out);
  }
}

// Found by fuzz/redaction_fuzz.cc: once a line was an assignment, only its
// value was judged and the rest of the line was copied as it stood, so a
// credential after the value (or a second assignment) went out whole.
TEST(RedactSecrets, TheRestOfAnAssignmentLineIsRedactedToo) {
  const std::string ghp = "ghp_HIJKLMwfAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const std::string aws = "AKIAIOSFODNN7EXAMPLE";
  struct Row {
    std::string in;
    std::string out;  // without the note
  };
  std::vector<Row> rows = {
      {"API_KEY=W1a3c5e7g9P4R6T8  " + ghp,
       "API_KEY=[redacted: credential]  [redacted: github token]"},
      {"DB_PASSWORD='hunter2hunter2' then " + aws + " too",
       "DB_PASSWORD='[redacted: credential]' then [redacted: aws access key] too"},
      {"TOKEN=abcd1234efgh SECRET=zyxw9876vuts",
       "TOKEN=[redacted: credential] SECRET=[redacted: credential]"},
      {"PASSWORD = s3cr3tpassw0rd see postgres://app:Q9w8e7r6@db/app",
       "PASSWORD = [redacted: credential] see postgres://app:[redacted: credential]@db/app"},
      {"TOKEN=abcd1234efgh # nothing else here",
       "TOKEN=[redacted: credential] # nothing else here"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(without_note(redact_secrets(r.in, false)), r.out);
    EXPECT_EQ(redact_secrets(r.in, true).find(ghp), std::string::npos);
  }
}

// A value found once goes wherever else it stands in the text: a password
// assigned in one turn and typed bare in a later one.
TEST(RedactSecrets, ValueFoundOnceIsRemovedEverywhere) {
  std::string text =
      "You:\nconnect with DB_PASSWORD=S3cretPassw0rd please\n\nAssistant:\nDone.\n\n"
      "You:\nit still asks, I typed S3cretPassw0rd at the prompt (S3cretPassw0rd!)";
  std::string out = redact_secrets(text, true);
  EXPECT_EQ(out.find("S3cretPassw0rd"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("_Vorn removed 3 credentials from this handover.")) << out;
  EXPECT_TRUE(
      out.ends_with("I typed [redacted: credential] at the prompt ([redacted: credential]!)"));
  // Only whole tokens: a longer word that contains the value is another word.
  EXPECT_NE(redact_secrets("TOKEN=abcd1234xy and abcd1234xyz", true).find("abcd1234xyz"),
            std::string::npos);
  // A value that is a password only by the name before it (too short to be
  // random by itself) is removed where it was assigned only.
  EXPECT_TRUE(redact_secrets("password: hunter2\nthe hunter2 server", true)
                  .ends_with("password: [redacted: credential]\nthe hunter2 server"));
  // Values found in another text (the rest of a conversation) count as found.
  std::vector<FoundSecret> known = find_secrets("DB_PASSWORD=S3cretPassw0rd");
  ASSERT_EQ(known, (std::vector<FoundSecret>{{"S3cretPassw0rd", "credential"}}));
  EXPECT_EQ(redact_secrets("typed S3cretPassw0rd", true, "this conversation", known),
            "_Vorn removed 1 credential from this conversation. Ask for any credential you need "
            "rather than guessing it._\n\ntyped [redacted: credential]");
  EXPECT_EQ(redact_secrets("typed S3cretPassw0rd", true), "typed S3cretPassw0rd");
  // So is one the gate reads only once what it stood glued to is a mark (a
  // token right after it): the text is read again, and what that finds is
  // hunted like the rest.
  std::string value = fake("", 20) + "==";
  std::string glued =
      "password:" + value + "npm_" + std::string(36, 'A') + "\nlater: " + value + "\n";
  EXPECT_EQ(redact_secrets(glued, true).find(value), std::string::npos)
      << redact_secrets(glued, true);
  std::vector<FoundSecret> hunted = find_secrets(glued);
  EXPECT_NE(std::find(hunted.begin(), hunted.end(), FoundSecret{value, "credential"}),
            hunted.end());
}

// A credential is found by its own shape whatever stands around it, and only
// it is replaced: the emphasis, quotes, brackets, pipes, tabs, spaces and
// punctuation around it stay as they were.
TEST(RedactSecrets, EveryFormInEverySurrounding) {
  uint32_t seed = 1;
  for (const Surrounding& around : surroundings()) {
    for (const ShapeForm& form : shape_forms(seed++)) {
      SCOPED_TRACE(form.rule + " in " + around.name);
      std::string text = around.before + form.text + around.after;
      std::string quoted = redact_inline(text, {});
      for (const std::string& v : form.values)
        EXPECT_EQ(quoted.find(v), std::string::npos) << quoted;
      EXPECT_EQ(redact_inline(quoted, {}), quoted);
      if (form.kinds[0] == "private key") continue;  // its lines go whole
      std::string expected = around.before + gated_form(form) + around.after;
      EXPECT_EQ(quoted, expected);
      EXPECT_EQ(without_note(redact_secrets(text, false)), expected);
    }
  }
}

// An AWS secret access key has no prefix: it is known by the key id that
// stands before it, on its line (the console's credentials file) or within
// the three lines after it.
TEST(RedactSecrets, AnAwsSecretNearItsKeyId) {
  std::string id = aws_key_id();
  std::string secret = fake("", 40, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  struct Row {
    std::string in;
    std::string out;
  };
  std::vector<Row> rows = {
      {"User name,Password,Access key ID,Console login link\nci-deploy,," + id + "," + secret +
           ",https://console.example",
       "User name,Password,Access key ID,Console login link\nci-deploy,,[redacted: aws access "
       "key],[redacted: aws secret key],https://console.example"},
      {id + "\nregion = eu-west-1\noutput = json\n" + secret,
       "[redacted: aws access key]\nregion = eu-west-1\noutput = json\n[redacted: aws secret key]"},
      // Four lines on, and with nothing about AWS near it, it is another string.
      {id + "\nregion = eu-west-1\noutput = json\nretries = 3\n" + secret,
       "[redacted: aws access key]\nregion = eu-west-1\noutput = json\nretries = 3\n" + secret},
      {"the key is " + id + ".", "the key is [redacted: aws access key]."},
      {id + ": prod", "[redacted: aws access key]: prod"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(without_note(redact_secrets(r.in, false)), r.out);
  }
}

// A key id in one turn and its secret alone at the start of the next are
// as near in every rendering of the conversation: the lines a rendering
// puts between turns (blank lines, a heading, a speaker's label, the tagged
// rendering's tags) are not counted.
TEST(RedactSecrets, AnAwsKeyIdReachesAsFarInEveryRendering) {
  std::string id = aws_key_id();
  std::string secret = "/" + fake("", 39, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  struct Row {
    const char* rendering;
    std::string before;  // up to and with the key id's turn
    std::string after;   // the secret's turn
  };
  std::vector<Row> rows = {
      {"the conversation's text", "You:\nthe CI user is " + id, "\n\nAssistant:\n" + secret},
      {"the Markdown handover", "## person\n\nthe CI user is " + id,
       "\n\n## assistant\n\n" + secret + "\n\n"},
      {"the tagged handover", "<turn from=\"person\">\n<said>the CI user is " + id + "</said>",
       "\n</turn>\n<turn from=\"assistant\">\n<said>" + secret + "</said>\n</turn>\n"},
      {"a bold label and a fence", "the CI user is " + id,
       "\n\n**Returned:**\n```\n" + secret + "\n```\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rendering);
    std::string text = r.before + r.after;
    std::string out = redact_secrets(text, true);
    EXPECT_EQ(out.find(secret.substr(1)), std::string::npos) << out;
    EXPECT_NE(out.find("[redacted: aws secret key]"), std::string::npos) << out;
    // What stands before the secret's line reaches it.
    EXPECT_TRUE(reaches_past_its_end(r.before + r.after.substr(0, r.after.find(secret))));
  }
  // Three lines that say something between them: another string.
  std::string far =
      id + "\nregion = eu-west-1\n\n## notes\n\noutput = json\nretries = 3\n" + secret;
  EXPECT_NE(redact_secrets(far, true).find(secret), std::string::npos);
  EXPECT_FALSE(reaches_past_its_end(id + "\nregion = eu-west-1\noutput = json\nretries = 3\n\n"));
}

// What documentation writes where a credential goes is kept as written: a
// metavariable, a reference, a stand-in word, a hash or type name, a path,
// a name that only begins like a key.
TEST(RedactSecrets, WhatDocumentationWritesInPlaceOfACredentialStays) {
  std::vector<std::string> texts = {
      "mysql --user=root --password=PASSWORD shop",
      "mysql -u root -p<pw> shop",
      "<said>mysql -u root -p&lt;pw&gt; shop</said>",
      "mysql -u root -pPASSWORD shop",
      "app --db-password=DB_PASSWORD --db-user=DB_USER",
      "GET /callback?access_token=ACCESS_TOKEN&state=STATE",
      "export API_TOKEN=${API_TOKEN}",
      "set PASSWORD=%PASSWORD%",
      "password: {{ vault_db_password }}",
      "password: $(pass show db/prod)",
      "password: sha256",
      "password: bcrypt",
      "password_hash: pbkdf2_sha256",
      "secret: Optional[str] = None",
      "def login(user: str, password: str) -> Token:",
      "api_key: str = Field(default=None)",
      "app --password-file=PATH",
      "app --password-file=/etc/app/password.txt",
      "Then set DB_PASSWORD in your shell.",
      "pip install sk-learn-notes-for-the-reading-group",
      "cd ~/code/sk-learn-notes-and-examples-for-class/",
      "* common/private-keys.c: Rename to name-value.c.",
      "* common/private-keys.c: \u00ABRename\u00BB to name-value.c.",
      "The password is required when the account is created.",
      "  --password        Prompt for a password before connecting.",
      "token: the token returned by the login call",
      "Authorization: Bearer <token>",
      "Authorization: Basic $(echo -n user:pass | base64)",
      "postgres://user:PASSWORD@localhost/db",
      "postgres://user:pass@localhost/db",
      "PGPASSWORD=secret psql -h localhost",
      "password: ********",
      "SECRET_KEY_BASE=changeme-in-production",
      "The session token expires after 3600 seconds.",
      "max_tokens: 4096, prompt_tokens: 1200",
      "return \"password=\" + r.text(16, kMixed) + \"\\n\";",
      // Seen in manual pages and change logs.
      "group_name:password:GID:user_list",
      "SetCredential=ID:VALUE, SetCredentialEncrypted=ID:VALUE",
      "Token=static:::1a:2b:3c:4d",
      "Token=prefixstable:2002:da8:1::",
      "--page-size=3 --page-token=\"ala9glealanal908\"",
      "--topic-encryption-key=projects/PROJECT_ID/locations/",
      "--salesforce-oauth2-client-secret=SALESFORCE_OAUTH2_CLIENT_SECRET",
      "systemd-nspawn --set-credential=firstboot.locale:de_DE.UTF-8",
      "secret = OPENSSL_zalloc(secret_len);",
      "pkcs11:token=Root%20CA%20Certificates;serial=1%3AROOTS%3ADEFAULT",
      "15. src/sltoken.c: _pSLparse_error: Use the line number of the input",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redact_inline(text, {}), text);
    EXPECT_TRUE(find_secrets(text).empty());
  }
}

// A value is hunted through the rest of the text only when it is a
// credential by its own shape: never a name, a word or a placeholder, and
// whatever a caller knows from elsewhere is held to the same rule.
TEST(RedactSecrets, TheRepeatHuntCarriesOnlyCredentials) {
  std::string doc = "app --db-password=DB_PASSWORD\nThen set DB_PASSWORD in your shell.";
  EXPECT_EQ(redact_inline(doc, {}), doc);
  std::vector<FoundSecret> known = {{"Rename", "credential"},
                                    {"\u00ABRename\u00BB", "credential"},
                                    {"DB_PASSWORD", "credential"},
                                    {"postgres", "credential"}};
  std::string prose = "Rename \u00ABRename\u00BB; set DB_PASSWORD for postgres.";
  EXPECT_EQ(redact_inline(prose, known), prose);
  EXPECT_EQ(redact_inline("typed Xq7vK2mR9pLw there", {{"Xq7vK2mR9pLw", "credential"}}),
            "typed [redacted: credential] there");
  // Many values at once, all found in one pass.
  std::string text;
  std::vector<FoundSecret> many;
  for (int i = 0; i < 3000; ++i) {
    std::string v = fake("Q" + std::to_string(i) + "z", 18);
    many.push_back({v, "credential"});
    text += "then " + v + "\n";
  }
  std::string out = redact_inline(text, many);
  for (const FoundSecret& f : many) ASSERT_EQ(out.find(f.value), std::string::npos) << f.value;
  EXPECT_EQ(out.find("then [redacted: credential]\n"), 0u);
}

TEST(RedactSecrets, NoteNamesTheTextItWasRemovedFrom) {
  std::string key = fake("ghp_", 40);
  EXPECT_TRUE(redact_secrets(key, false, "this project memory", {})
                  .starts_with("<redactions>Vorn removed 1 github token from this project "
                               "memory. Ask for any credential you need rather than guessing "
                               "it.</redactions>\n"));
  EXPECT_TRUE(
      redact_secrets(key, true).starts_with("_Vorn removed 1 github token from this handover."));
}

TEST(RedactSecrets, VendorPrefixCountsOnlyAtTheStartOfAToken) {
  std::string key = fake("ghp_", 36);
  // Inside a word it is no token; after a table's pipe it is one.
  EXPECT_EQ(redact_secrets("x" + key, true), "x" + key);
  EXPECT_TRUE(redact_secrets("x" + key + "|" + key, true)
                  .ends_with("\n\nx" + key + "|[redacted: github token]"));
  EXPECT_TRUE(redact_secrets("(" + key + ")", true).ends_with("([redacted: github token])"));
}

// Titles are stored shortened to a fixed length ending in "…", which can cut
// through a token: what is left is still most of the secret.
TEST(RedactSecrets, ATokenCutShortByATitleStillGoes) {
  struct Cut {
    std::string prefix;
    size_t size;
    std::string kind;
  };
  std::vector<Cut> cuts = {
      {"ghp_", 40, "github token"},        {"sk-ant-api03-", 90, "anthropic key"},
      {"sk_live_", 34, "stripe live key"}, {"xoxb-", 50, "slack token"},
      {"AKIA", 20, "aws access key"},      {"sk-proj-", 60, "openai key"},
  };
  for (const Cut& c : cuts) {
    std::string token = c.prefix == "AKIA"
                            ? fake(c.prefix, c.size, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")
                            : fake(c.prefix, c.size);
    for (size_t keep : {c.prefix.size() + 8, c.prefix.size() + 12, c.size - 1}) {
      std::string title = "Deploy the app with " + token.substr(0, keep) + "\u2026";
      SCOPED_TRACE(title);
      EXPECT_EQ(redact_inline(title, {}), "Deploy the app with [redacted: " + c.kind + "]\u2026");
    }
  }
  // What is cut there without being most of a token stays.
  for (std::string title : {"Where the ghp_\u2026", "Tokens start ghp_abc\u2026",
                            "Notes on sk-learn-pipelines\u2026", "The AKIA1234\u2026"})
    EXPECT_EQ(redact_inline(title, {}), title);
}

TEST(RedactSecrets, SecretsInsideOneToken) {
  struct Row {
    std::string in;
    std::string out;
  };
  std::string ghp = fake("ghp_", 40);
  std::vector<Row> rows = {
      {"docker run -e GITHUB_TOKEN=" + ghp + " img",
       "docker run -e GITHUB_TOKEN=[redacted: github token] img"},
      {"open https://x.io/cb?state=ok&access_token=abcdefgh12345678&x=1",
       "open https://x.io/cb?state=ok&access_token=[redacted: credential]&x=1"},
      {"run --password=\"hunter2hunter2\" now", "run --password=\"[redacted: credential]\" now"},
      {"run --password=changeme now", "run --password=changeme now"},
      {"x --size=1024 --name=token", "x --size=1024 --name=token"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(without_note(redact_secrets(r.in, false)), r.out);
  }
}

// Tags of the tagged rendering touch the text; a credential next to one was
// missed (at the start of an element) or took the closing tag with it (at the end).
TEST(RedactSecrets, TaggedRenderingKeepsItsElements) {
  std::string key = fake("sk-ant-", 40);
  std::string ghp = fake("ghp_", 40);
  struct Row {
    std::string in;
    std::string out;
  };
  std::vector<Row> rows = {
      {"<said>" + key + "</said>", "<said>[redacted: anthropic key]</said>"},
      {"<said>my key is " + key + "</said>", "<said>my key is [redacted: anthropic key]</said>"},
      {"<said>DB_PASSWORD=hunter2hunter2</said>",
       "<said>DB_PASSWORD=[redacted: credential]</said>"},
      {"<ran tool=\"Bash\">export GITHUB_TOKEN=" + ghp + "</ran>",
       "<ran tool=\"Bash\">export GITHUB_TOKEN=[redacted: github token]</ran>"},
      {"<returned failed=\"false\">" + ghp + "\n</returned>",
       "<returned failed=\"false\">[redacted: github token]\n</returned>"},
      {"<said>-----BEGIN RSA PRIVATE KEY-----\n" + pem_body(4) +
           "-----END RSA PRIVATE KEY-----</said>\n</turn>",
       "<said>[redacted: private key]\n</said>\n</turn>"},
      {"<said>-----BEGIN PRIVATE KEY-----\nMIIE</said>\n</turn>",
       "<said>[redacted: private key]\n</said>\n</turn>"},
      // Not one of the rendering's tags (a resume point goes in unescaped): judged as text.
      {"Pick up from: the key is <" + key + ">",
       "Pick up from: the key is <[redacted: anthropic key]>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    std::string out = redact_secrets(r.in, false);
    EXPECT_TRUE(out.starts_with("<redactions>"));
    EXPECT_EQ(without_note(out), r.out);
  }
}

// The summary and the closing line quote the person behind a label of their
// own; the quote's assignment is judged without the label.
TEST(RedactSecrets, AssignmentBehindARenderingLabel) {
  struct Row {
    std::string in;
    std::string out;
  };
  std::vector<Row> rows = {
      {"It opened with: aws_secret_access_key = abcdefgh12345678",
       "It opened with: aws_secret_access_key = [redacted: credential]"},
      {"Pick up from: password: hunter2hunter2", "Pick up from: password: [redacted: credential]"},
      {"The last thing they asked was: DB_PASSWORD = 'hunter2hunter2'",
       "The last thing they asked was: DB_PASSWORD = '[redacted: credential]'"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    for (bool markdown : {true, false}) {
      std::string out = redact_secrets(r.in, markdown);
      EXPECT_TRUE(out.ends_with("\n" + r.out)) << out;
    }
  }
  // Behind any other label too.
  EXPECT_TRUE(redact_secrets("Somebody said: password = hunter2hunter2", true)
                  .ends_with("\n\nSomebody said: password = [redacted: credential]"));
}

TEST(RedactSecrets, SpacingAndLineEndings) {
  EXPECT_EQ(redact_secrets("", true), "");
  EXPECT_EQ(redact_secrets("a  b\t c\n\n\nd", true), "a  b\t c\n\n\nd");
  EXPECT_EQ(redact_secrets("a\r\nb\r\n", true), "a\nb\n");
  // Only a carriage return before a line feed is a line ending.
  EXPECT_EQ(redact_secrets("a\rb\r\nc\r", true), "a\rb\nc\r");
  EXPECT_EQ(redact_secrets("one\n", true), "one\n");
  std::string key = fake("ghp_", 40);
  EXPECT_TRUE(
      redact_secrets("a  " + key + "  b", true).ends_with("\n\na  [redacted: github token]  b"));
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

namespace vorn {
namespace {

// What names a credential rather than holds one: an identifier in a
// prefixed style after a secret's name, PEM markers that are string
// constants or frame a placeholder. Nothing is taken, nothing hunted.
TEST(RedactSecrets, NamesAndMarkersAreNotCredentials) {
  std::vector<std::string> texts = {
      "credentials: kEnumerableProperty",
      "secret = mSecretKeyProvider;",
      "apiKey = gApiKeyFromSettings",
      "token: sTokenCacheInstance,",
      "password = pPasswordFieldView;",
      "static const char kBegin[] = \"-----BEGIN RSA PRIVATE KEY-----\";\n"
      "static const char kEnd[] = \"-----END RSA PRIVATE KEY-----\";",
      "if (line == \"-----BEGIN OPENSSH PRIVATE KEY-----\") {\n  in_key = true;\n}\nreturn n;",
      "const char* b = \"-----BEGIN PRIVATE KEY-----\", *e = \"-----END PRIVATE KEY-----\";",
      "private_key: \"-----BEGIN PRIVATE KEY-----\\nXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\\n"
      "-----END PRIVATE KEY-----\\n\"",
      "-----BEGIN RSA PRIVATE "
      "KEY-----\nXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"
      "XXXXXXXXXXXXXXXX\n-----END RSA PRIVATE KEY-----\nthe rest",
      "-----BEGIN PRIVATE KEY-----\n...\n-----END PRIVATE KEY-----",
      "self.secret = mSecretKeyProvider.get()",
      "\"apiKey\": gApiKeyFromSettings,",
      "const token = sTokenCache;",
      "SECRET_KEY = kSecretKeyFromTheVault",
      "client_secret: pClientSecretHolder",
      "std::string api_key = gApiKeyFromSettings();",
      "BEGIN = '-----BEGIN RSA PRIVATE KEY-----'\nthe rest of the module\n"
      "END = '-----END RSA PRIVATE KEY-----'",
      "key: -----BEGIN RSA PRIVATE KEY----- XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX "
      "-----END RSA PRIVATE KEY----- goes in the vault",
      "-----BEGIN OPENSSH PRIVATE KEY-----\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
      "-----END OPENSSH PRIVATE KEY-----",
      "| private key | -----BEGIN PRIVATE KEY-----XXXX-----END PRIVATE KEY----- | the format |",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redact_inline(text, {}), text);
    EXPECT_EQ(redact_secrets(text, true), text);
    EXPECT_TRUE(find_secrets(text).empty());
  }
  // Nor is one hunted when a caller knows it from elsewhere.
  EXPECT_EQ(redact_inline("use mSecretKeyProvider here", {{"mSecretKeyProvider", "credential"}}),
            "use mSecretKeyProvider here");
}

// Markers that are constants in two turns of a conversation used to make
// the turns between them one key's block, dropped whole.
TEST(RedactSecrets, KeyMarkersInDifferentTurnsKeepTheTurnsBetween) {
  struct Row {
    std::string text;
    bool markdown;
  };
  std::vector<Row> rows = {
      {"You:\nconst BEGIN = \"-----BEGIN RSA PRIVATE KEY-----\";\n\nAssistant:\n"
       "That constant marks where the key starts.\n\nYou:\nand const END = \"-----END RSA "
       "PRIVATE KEY-----\";",
       true},
      {"You:\nBEGIN = '-----BEGIN OPENSSH PRIVATE KEY-----'\n\nAssistant:\nNoted.\n\nYou:\n"
       "the parser reads every line after it\n\nAssistant:\nAnd stops at the end marker.\n\n"
       "You:\nEND = '-----END OPENSSH PRIVATE KEY-----'",
       true},
      {"<turn speaker=\"You\"><said>BEGIN = \"-----BEGIN PRIVATE KEY-----\"</said>\n</turn>\n"
       "<turn speaker=\"Assistant\"><said>Noted, the parser starts there.</said>\n</turn>\n"
       "<turn speaker=\"You\"><said>END = \"-----END PRIVATE KEY-----\"</said>\n</turn>",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(redact_secrets(r.text, r.markdown, kConversationText, {}), r.text);
  }
}

// A key pasted over two messages is two blocks: the second half is known
// by its end line. Both go; the turns around them stay.
TEST(RedactSecrets, AKeyPastedOverTwoTurns) {
  std::vector<std::string> body;
  for (int i = 0; i < 10; ++i)
    body.push_back(fake("b3Bl" + std::to_string(i), 64 - i % 3,
                        "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/"));
  std::string first, second;
  for (int i = 0; i < 5; ++i) first += body[i] + "\n";
  for (int i = 5; i < 10; ++i) second += body[i] + "\n";
  std::string text = "You:\nhere is the key\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + first +
                     "\nAssistant:\nThe message was cut off, send the rest.\n\nYou:\n" + second +
                     "-----END OPENSSH PRIVATE KEY-----\nthat is all";
  std::string out = redact_secrets(text, true, kConversationText, {});
  for (const std::string& line : body) EXPECT_EQ(out.find(line), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("_Vorn removed 2 private keys from this conversation.")) << out;
  EXPECT_NE(out.find("Assistant:\nThe message was cut off, send the rest.\n\nYou:\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("[redacted: private key]\nthat is all")) << out;
  // The second turn alone, as a quote of it shows it.
  EXPECT_EQ(redact_inline(second + "-----END OPENSSH PRIVATE KEY-----\nthat is all", {}),
            "[redacted: private key]\nthat is all");
}

// The renderings of a conversation a key may be pasted over: the
// conversation's text, the Markdown and the tagged handover.
struct KeyRendering {
  const char* name;
  bool markdown;  // how the gate reads it
  std::string (*render)(const std::vector<std::string>& turns);
};

std::vector<KeyRendering> key_renderings() {
  return {
      {"the conversation's text", true,
       [](const std::vector<std::string>& turns) {
         std::string text;
         for (size_t i = 0; i < turns.size(); ++i)
           text += (i > 0 ? "\n\n" : "") + std::string(i % 2 ? "Assistant:\n" : "You:\n") + turns[i];
         return text;
       }},
      {"the Markdown handover", true,
       [](const std::vector<std::string>& turns) {
         std::string text = "# Continue this conversation\n\n---\n\n";
         for (size_t i = 0; i < turns.size(); ++i)
           text += std::string(i % 2 ? "## assistant" : "## person") + "\n\n" + turns[i] + "\n\n";
         return text + "\n---\n\n# Reminder\n";
       }},
      {"the tagged handover", false,
       [](const std::vector<std::string>& turns) {
         std::string text = "<handover>\n<conversation>\n";
         for (size_t i = 0; i < turns.size(); ++i)
           text += std::string(i % 2 ? "<turn from=\"assistant\">\n" : "<turn from=\"person\">\n") +
                   "<said>" + turns[i] + "</said>\n</turn>\n";
         return text + "</conversation>\n</handover>\n";
       }},
  };
}

// A key pasted over three messages or more: every line of its body goes,
// in every rendering, whether the turns between hold more of it or ask
// for the rest; what is not the key stays, in order.
TEST(RedactSecrets, AKeyPastedOverManyTurns) {
  std::vector<std::string> body;
  for (int i = 0; i < 12; ++i)
    body.push_back(fake("b3Bl" + std::to_string(i), 64 - i % 3,
                        "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/"));
  auto lines = [&](int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += (i > from ? "\n" : "") + body[i];
    return out;
  };
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  const std::string end = "-----END OPENSSH PRIVATE KEY-----";
  struct Row {
    const char* what;
    std::vector<std::string> turns;
    size_t marks;  // one for each turn holding a part of the key
  };
  std::vector<Row> rows = {
      {"three turns",
       {"here is the key\n" + begin + "\n" + lines(0, 3), lines(3, 6),
        lines(6, 9) + "\n" + end + "\nthat is all"},
       3},
      {"four turns",
       {begin + "\n" + lines(0, 2), lines(2, 5), lines(5, 9), lines(9, 12) + "\n" + end}, 4},
      {"a turn asking for the rest between",
       {"here is the key\n" + begin + "\n" + lines(0, 3), "It was cut off, send the rest.",
        lines(3, 6), lines(6, 9) + "\n" + end},
       3},
      {"a begin line alone before",
       {"it starts with\n" + begin, lines(0, 4), lines(4, 8), lines(8, 12) + "\n" + end + "\ndone"},
       3},
      {"its parts in fences",
       {"key:\n```\n" + begin + "\n" + lines(0, 3) + "\n```", "```\n" + lines(3, 6) + "\n```",
        "```\n" + lines(6, 9) + "\n" + end + "\n```"},
       3},
  };
  for (const KeyRendering& rendering : key_renderings())
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(rendering.name) + ": " + r.what);
      std::string text = rendering.render(r.turns);
      std::string out = without_note(redact_secrets(text, rendering.markdown, kConversationText, {}));
      out = without_markdown_note(out);
      for (const std::string& line : body) EXPECT_EQ(out.find(line), std::string::npos) << out;
      size_t marks = 0;
      for (size_t at = out.find("[redacted: private key]"); at != std::string::npos;
           at = out.find("[redacted: private key]", at + 1))
        ++marks;
      EXPECT_EQ(marks, r.marks) << out;
      // Every other line stays, in order.
      size_t at = 0;
      for (size_t from = 0; from < text.size();) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(from, nl - from);
        from = nl + 1;
        bool key = line.find("PRIVATE KEY-----") != std::string::npos;
        for (const std::string& b : body) key = key || line.find(b) != std::string::npos;
        if (key || line.empty()) continue;
        size_t found = out.find(line, at);
        EXPECT_NE(found, std::string::npos) << "'" << line << "' in\n" << out;
        if (found != std::string::npos) at = found + line.size();
      }
    }
}

// A block open at the end of a turn goes on over no turn that is not key
// material, and markers with no key body between them take nothing, however
// many turns apart they stand.
TEST(RedactSecrets, AKeyOverTurnsSwallowsNoOtherTurn) {
  std::vector<std::string> body;
  for (int i = 0; i < 3; ++i)
    body.push_back(fake("MIIE" + std::to_string(i), 64,
                        "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/"));
  std::string key = "-----BEGIN RSA PRIVATE KEY-----\n" + body[0] + "\n" + body[1] + "\n" + body[2];
  std::string placeholder(32, 'X');
  struct Row {
    const char* what;
    std::vector<std::string> turns;
    std::vector<std::string> redacted;  // the turns as the gate leaves them; none: unchanged
  };
  std::vector<Row> rows = {
      {"constants with prose between",
       {"const BEGIN = \"-----BEGIN RSA PRIVATE KEY-----\";", "That constant marks where it starts.",
        "Thanks", "and const END = \"-----END RSA PRIVATE KEY-----\";"}, {}},
      {"markers alone with words between",
       {"-----BEGIN RSA PRIVATE KEY-----", "ok", "Thanks", "-----END RSA PRIVATE KEY-----"}, {}},
      {"a placeholder over turns",
       {"-----BEGIN PRIVATE KEY-----\n" + placeholder, placeholder,
        placeholder + "\n-----END PRIVATE KEY-----"}, {}},
      {"a cut-off key, then short answers",
       {key, "Thanks", "Is that all of it?", "yes"},
       {"[redacted: private key]", "Thanks", "Is that all of it?", "yes"}},
      {"a cut-off key, then a begin constant",
       {key, "const BEGIN = \"-----BEGIN RSA PRIVATE KEY-----\";", "done"},
       {"[redacted: private key]", "const BEGIN = \"-----BEGIN RSA PRIVATE KEY-----\";", "done"}},
  };
  for (const KeyRendering& rendering : key_renderings())
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(rendering.name) + ": " + r.what);
      std::string text = rendering.render(r.turns);
      std::string out = without_markdown_note(
          without_note(redact_secrets(text, rendering.markdown, kConversationText, {})));
      if (r.redacted.empty()) {
        EXPECT_EQ(out, text);
        continue;
      }
      std::string expected = rendering.render(r.redacted);
      if (rendering.markdown) {
        EXPECT_EQ(out, expected);
      } else {  // the key's dropped lines leave their tags
        EXPECT_NE(out.find("<said>[redacted: private key]"), std::string::npos) << out;
        for (size_t i = 1; i < r.redacted.size(); ++i)
          EXPECT_NE(out.find("<said>" + r.redacted[i] + "</said>"), std::string::npos) << out;
        for (const std::string& b : body) EXPECT_EQ(out.find(b), std::string::npos) << out;
      }
    }
}

// An AWS secret key is known by the key id a few lines before it; alone in
// a quote of the next turn it has no such context, so it is hunted there
// as a value found in the conversation, even one that reads like a path.
TEST(RedactSecrets, AnAwsSecretKnownByItsKeyIdIsHuntedElsewhere) {
  std::string id = aws_key_id();
  std::string secret = "/" + fake("Kq7", 39, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  std::string conversation = "You:\nthe CI user is " + id + "\n\nYou:\n" + secret;
  std::vector<FoundSecret> found = find_secrets(conversation);
  EXPECT_NE(std::find(found.begin(), found.end(), FoundSecret{secret, "aws secret key"}),
            found.end());
  EXPECT_EQ(redact_inline(secret, found), "[redacted: aws secret key]");
  EXPECT_EQ(redact_secrets(conversation, true).find(secret), std::string::npos);
}

// The detectors and the repeat hunt bound a token by the same rule: a
// letter of another script that is written without case (Chinese, Thai)
// ends it, a Latin, Greek or Cyrillic letter belongs to it. (A vendor's
// token ends where its alphabet does; a value hunted must end a token.)
TEST(RedactSecrets, OneBoundaryRuleForFindingAndHunting) {
  std::string value = "S3cretPassw0rdQ7";
  std::string token = fake("ghp_", 40);
  struct Row {
    std::string before, after;
    bool stands_alone;
  };
  std::vector<Row> rows = {
      {"\u5BC6\u94A5", "\u3002", true},
      {"\u0E23\u0E2B\u0E31\u0E2A", " ", true},
      {"\u0643\u0644\u0645\u0629", "", true},
      {"\U0001F511", "\U0001F511", true},
      {"(", ")", true},
      {"x", "", false},
      {"\u00C4", "", false},
      {"\u043A", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.before + "|" + r.after);
    std::string hunted = redact_inline(r.before + value + r.after, {{value, "credential"}});
    EXPECT_EQ(hunted.find(value) == std::string::npos, r.stands_alone) << hunted;
    std::string found = redact_inline(r.before + token + r.after, {});
    EXPECT_EQ(found.find(token) == std::string::npos, r.stands_alone) << found;
  }
  for (std::string after : {"z", "\u00E9", "\u0301"})
    EXPECT_EQ(redact_inline(value + after, {{value, "credential"}}), value + after);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The ranges find_redactions gives, made into their marks.
std::string applied(std::string_view text, const std::vector<Redaction>& ranges) {
  std::string out;
  size_t copied = 0;
  for (const Redaction& r : ranges) {
    EXPECT_GE(r.from, copied);
    out.append(text.substr(copied, r.from - copied));
    if (!r.kind.empty()) out += "[redacted: " + r.kind + "]";
    copied = r.to;
  }
  out.append(text.substr(copied));
  return out;
}

// Where the gate replaces, as ranges of the text: made into their marks
// they give the gated text, so a caller can cut any part of a
// conversation (a turn, a passage) exactly as the gated whole shows it.
TEST(RedactSecrets, RedactionRangesGiveTheGatedText) {
  std::vector<std::string> key;
  for (int i = 0; i < 6; ++i)
    key.push_back(fake("MIIE" + std::to_string(i), 64 - i,
                       "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/"));
  std::string secret = "/" + fake("Wq7", 39, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  std::vector<std::vector<std::string>> conversations = {
      {"connect with DB_PASSWORD=S3cretPassw0rd please", "Done.",
       "it asks again, I typed S3cretPassw0rd"},
      {"here is the key\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + key[0] + "\n" + key[1],
       "It was cut off.", key[2] + "\n" + key[3] + "\n-----END OPENSSH PRIVATE KEY-----",
       "-----BEGIN RSA PRIVATE KEY-----\n" + key[4] + "\n" + key[5] +
           "\n-----END RSA PRIVATE KEY-----"},
      {"the key\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + key[0], key[1] + "\n" + key[2],
       key[3] + "\n-----END OPENSSH PRIVATE KEY-----\nthat is all"},
      {"the CI user is " + aws_key_id(), secret, "and " + secret + " again"},
      {"line one\r\nline two\r\n", "token " + fake("ghp_", 40) + "\r\r\n"},
      {"key\r\n-----BEGIN PRIVATE KEY-----\r\n" + key[0] + "\r\n" + key[1] + "\r\n"},
      {"nothing here", "nor here"},
  };
  std::vector<std::string> texts;
  std::vector<std::vector<std::pair<size_t, size_t>>> parts;
  for (const std::vector<std::string>& turns : conversations) {
    std::string text;
    std::vector<std::pair<size_t, size_t>> bodies;
    for (size_t i = 0; i < turns.size(); ++i) {
      text += (i > 0 ? "\n\n" : "") + std::string(i % 2 ? "Assistant:\n" : "You:\n");
      bodies.emplace_back(text.size(), text.size() + turns[i].size());
      text += turns[i];
    }
    texts.push_back(text);
    parts.push_back(bodies);
  }
  for (const SecretCase& c : secret_cases()) texts.push_back(c.text);
  uint32_t seed = 300;
  for (const Surrounding& around : surroundings())
    for (const ShapeForm& form : shape_forms(seed++))
      texts.push_back(around.before + form.text + around.after + "\r\n");
  texts.push_back("a\n-----BEGIN PRIVATE KEY-----\nMIIEvQIB+/x=\n\nBy the end they were on: x\n");
  texts.push_back("a\n-----BEGIN PRIVATE KEY-----\nMIIE\nrest");
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    SCOPED_TRACE(text);
    std::vector<Redaction> ranges = find_redactions(text);
    std::string whole = without_markdown_note(redact_secrets(text, true));
    EXPECT_EQ(applied(text, ranges), whole);
    if (t >= parts.size()) continue;
    // Each turn cut from the ranges shows nothing the whole hides.
    for (auto [from, to] : parts[t]) {
      std::vector<Redaction> own;
      for (const Redaction& r : ranges)
        if (r.to > from && r.from < to)
          own.push_back({std::max(r.from, from) - from, std::min(r.to, to) - from, r.kind});
      std::string turn = applied(std::string_view(text).substr(from, to - from), own);
      for (const std::string& k : key) EXPECT_EQ(turn.find(k), std::string::npos) << turn;
      EXPECT_EQ(turn.find(secret), std::string::npos) << turn;
      EXPECT_EQ(turn.find("S3cretPassw0rd"), std::string::npos) << turn;
    }
  }
}

}  // namespace
}  // namespace vorn
