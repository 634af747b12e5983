// Real-shaped credentials inside realistic text, shared by the redaction and
// handover tests. Fake values are assembled at run time so no
// credential-shaped literal sits in the repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// The alphabet has no vowels and no x, so a fake value never contains a
// placeholder word by accident.
inline std::string fake(const std::string& prefix, size_t total,
                        const char* alphabet = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789") {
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

inline std::string aws_key_id() { return fake("AKIA", 20, "BCDFGHJKLMNPQRSTVWZ234567"); }

inline std::string jwt() {
  // {"alg":"HS256","typ":"JWT"} . {"sub":"1234567890","name":"Ada"} . signature
  return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkFkYSJ9." +
         fake("", 43, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789-_");
}

inline std::string pem_body(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += fake("MII", 64, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/") + "\n";
  return s;
}

struct SecretCase {
  const char* what;
  std::string text;    // realistic surrounding text holding the secret
  std::string secret;  // must not survive
  std::string kind;    // expected label; empty: a kind the rules do not cover
};

inline std::vector<SecretCase> secret_cases() {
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
  std::string ppk_private = fake("AAAAIB", 50);
  std::string ghu = fake("ghu_", 40);
  std::string ghr = fake("ghr_", 40);
  std::string webhook = fake("T", 11, "BCDFGHJKLMNPQRSTVWZ0123456789") + "/" +
                        fake("B", 11, "BCDFGHJKLMNPQRSTVWZ0123456789") + "/" + fake("", 24);
  std::string hf = fake("hf_", 37, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz");
  std::string azure = fake("", 86, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/") + "==";
  // "deploy:" and a password, in Base64.
  std::string docker =
      "ZGVwbG95Ok" + fake("", 22, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789");
  std::string session =
      "FwoGZXIvYXdzE" + fake("", 300, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/");
  return {
      {"anthropic key passed to a client", "client = Anthropic(api_key=\"" + anthropic + "\")",
       anthropic, "anthropic key"},
      {"openai key in a .env line", "OPENAI_API_KEY=" + openai, openai, "openai key"},
      {"openai key in a curl header",
       "curl https://api.openai.com/v1/models -H \"Authorization: Bearer " + openai + "\"", openai,
       "openai key"},
      {"github fine-grained token in prose",
       "I rotated it, the new one is " + gh_pat + " and it expires in 30 days.", gh_pat,
       "github token"},
      {"github classic token exported", "export GITHUB_TOKEN=" + ghp, ghp, "github token"},
      {"github oauth token in a JSON reply",
       "{\"access_token\": \"" + gho + "\", \"token_type\": \"bearer\"}", gho, "github token"},
      {"github app token in a header", "Authorization: token " + ghs, ghs, "github token"},
      {"gitlab token exported", "export GITLAB_TOKEN=" + glpat, glpat, "gitlab token"},
      {"gitlab token in a curl header",
       "curl --header \"PRIVATE-TOKEN: " + glpat + "\" https://gitlab.com/api/v4/projects", glpat,
       "gitlab token"},
      {"slack bot token in YAML", "  SLACK_BOT_TOKEN: " + xoxb, xoxb, "slack token"},
      {"slack user token in prose", "use " + xoxp + " for the user scope", xoxp, "slack token"},
      {"stripe live key assigned", "Stripe.api_key = '" + sk_live + "'", sk_live,
       "stripe live key"},
      {"stripe test key in curl -u", "curl https://api.stripe.com/v1/charges -u " + sk_test + ":",
       sk_test, "stripe test key"},
      {"stripe restricted key in a .env line", "STRIPE_RESTRICTED=" + rk_live, rk_live,
       "stripe restricted key"},
      {"npm token in .npmrc", "//registry.npmjs.org/:_authToken=" + npm, npm, "npm token"},
      {"google api key in a query string",
       "GET https://maps.googleapis.com/maps/api/geocode/json?address=Paris&key=" + google, google,
       "google api key"},
      {"aws access key id in credentials file", "aws_access_key_id = " + key_id, key_id,
       "aws access key"},
      {"aws access key id in prose", "the CI user is " + key_id + ", rotate it monthly", key_id,
       "aws access key"},
      {"aws secret access key in credentials file", "aws_secret_access_key = " + aws_secret,
       aws_secret, "credential"},
      {"jwt in a bearer header", "Authorization: Bearer " + token, token, "jwt"},
      {"jwt in a cookie", "Cookie: session=" + token + "; theme=dark", token, "jwt"},
      {"rsa private key block",
       "here is the deploy key:\n-----BEGIN RSA PRIVATE KEY-----\n" + body +
           "-----END RSA PRIVATE KEY-----\nadd it to the server",
       body.substr(0, 40), "private key"},
      {"openssh private key block",
       "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "-----END OPENSSH PRIVATE KEY-----",
       body.substr(0, 40), "private key"},
      {"private key inside a service-account JSON line",
       "  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\n" + body.substr(0, 64) +
           "\\n-----END PRIVATE KEY-----\\n\",",
       body.substr(0, 40), "private key"},
      {"password assignment in a .env line", "DB_PASSWORD=" + pw, pw, "credential"},
      {"password in YAML", "database:\n  password: \"" + pw + "\"", pw, "credential"},
      {"password in a JSON config", "{\n  \"password\": \"" + pw + "\",\n  \"user\": \"app\"\n}",
       pw, "credential"},
      {"password on a command line flag", "mysql --user=root --password=" + pw + " shop", pw,
       "credential"},
      {"password through docker -e", "docker run -e POSTGRES_PASSWORD=" + pw + " -d postgres:16",
       pw, "credential"},
      {"client secret assignment", "GOOGLE_CLIENT_SECRET=" + fake("GOCSPX-", 35),
       fake("GOCSPX-", 35), "credential"},
      {"rails secret key base in .env", "SECRET_KEY_BASE=" + aws_secret, aws_secret, "credential"},
      {"stripe key under a secret name keeps the vendor kind", "STRIPE_SECRET_KEY=" + sk_live,
       sk_live, "stripe live key"},
      {"password in a database URL", "DATABASE_URL=postgres://app:" + pw + "@db.internal:5432/shop",
       pw, "credential"},
      {"password in a connection string on a command line",
       "psql postgres://admin:S3cretPassw0rd@db/app -c 'select 1'", "S3cretPassw0rd", "credential"},
      {"token in a git remote URL",
       "git clone https://oauth2:" + glpat.substr(0, 6) + "Q" + fake("", 19) +
           "@gitlab.com/group/project.git",
       glpat.substr(0, 6) + "Q" + fake("", 19), "gitlab token"},
      {"app token as a git remote's password",
       "git remote set-url origin https://x-access-token:" + ghs + "@github.com/acme/api.git", ghs,
       "github token"},
      {"token as a git remote's user", "git push https://" + ghp + "@github.com/acme/api.git", ghp,
       "github token"},
      {"opaque bearer token",
       "curl -H \"Authorization: Bearer " + fake("", 40, "0123456789abcdf") +
           "\" https://api.example.org",
       fake("", 40, "0123456789abcdf"), "credential"},
      {"opaque bearer token on a header line",
       "Authorization: Bearer " + fake("", 32, "0123456789abcdf"), fake("", 32, "0123456789abcdf"),
       "credential"},
      {"api key header line", "x-api-key: " + fake("", 32), fake("", 32), "credential"},
      {"api key header in curl",
       "curl https://api.example.org/v2 -H \"X-Api-Key: " + fake("", 36) + "\" -d @body.json",
       fake("", 36), "credential"},
      {"spaced assignment followed by more words",
       "OPENAI_API_KEY = abcd1234efgh5678ijkl9012 please test it", "abcd1234efgh5678ijkl9012",
       "credential"},
      {"password holding the word test", "password=Testing123!", "Testing123!", "credential"},
      {"password holding the word here", "DB_PASSWORD=Somewhere2024", "Somewhere2024",
       "credential"},
      {"api key holding the word your", "API_KEY=9f8e7d6cyour4b3a2", "9f8e7d6cyour4b3a2",
       "credential"},
      {"value after a second equals sign", "curl --header=X-Auth-Token=" + fake("", 24) + " x.io",
       fake("", 24), "credential"},
      {"value holding an equals sign", "SECRET=ab=" + fake("", 20), "ab=" + fake("", 20),
       "credential"},
      {"password in a later member of a one-line JSON object",
       "{\"user\":\"app\",\"password\":\"" + pw + "\"}", pw, "credential"},
      {"password glued to mysql -p", "mysql -u root -p" + pw + " shop", pw, "credential"},
      {"short password glued to mysql -p", "mysqldump -uroot -proot shop > shop.sql", "-proot",
       "credential"},
      {"short password on a command line flag", "mysql --password=hunter2 shop", "hunter2",
       "credential"},
      {"short password in YAML", "db:\n  password: hunter2", "hunter2", "credential"},
      {"password after another key on the line", "user: app, password: hunter2", "hunter2",
       "credential"},
      {"password said in a sentence", "the staging db password: " + pw + " for now", pw,
       "credential"},
      {"aws secret access key in prose",
       "The AWS key is in the vault and the secret is " + aws_secret + ".", aws_secret,
       "aws secret key"},
      {"aws secret access key on the line after its heading",
       "AWS credentials for CI:\n" + aws_secret, aws_secret, "aws secret key"},
      {"aws secret access key in a JSON reply",
       "{\"SecretAccessKey\": \"" + aws_secret + "\", \"Expiration\": \"2026-01-01\"}", aws_secret,
       "credential"},
      {"aws secret access key in a YAML list", "aws:\n  - " + aws_secret, aws_secret,
       "aws secret key"},
      {"token as a folder of a path", "cd /home/me/code/" + ghp + "/src && make", ghp,
       "github token"},
      {"basic credentials in a web address", "curl https://deploy:" + pw + "@ci.example.org/hook",
       pw, "credential"},
      {"aws temporary access key id",
       "the session key is " + fake("ASIA", 20, "BCDFGHJKLMNPQRSTVWZ234567"),
       fake("ASIA", 20, "BCDFGHJKLMNPQRSTVWZ234567"), "aws access key"},
      {"slack app-level token", "socket mode needs " + fake("xapp-1-", 60), fake("xapp-1-", 60),
       "slack token"},
      {"github user-to-server token exported", "export GH_TOKEN=" + ghu, ghu, "github token"},
      {"github refresh token in a JSON reply", "{\"refresh_token\":\"" + ghr + "\"}", ghr,
       "github token"},
      {"slack webhook address",
       "curl -X POST -d @msg.json https://hooks.slack.com/services/" + webhook, webhook,
       "slack webhook"},
      {"hugging face token on a command line", "huggingface-cli login --token " + hf, hf,
       "hugging face token"},
      {"azure storage connection string",
       "DefaultEndpointsProtocol=https;AccountName=acmelogs;AccountKey=" + azure +
           ";EndpointSuffix=core.windows.net",
       azure, "azure storage key"},
      {"docker registry login in config.json",
       "{\"auths\":{\"https://index.docker.io/v1/\":{\"auth\":\"" + docker + "\"}}}", docker,
       "docker auth"},
      {"password in an environment name ending in PASS", "DB_PASS=" + pw, pw, "credential"},
      {"password in MYSQL_PWD", "MYSQL_PWD='" + pw + "' mysql -uroot shop", pw, "credential"},
      {"password flag and its value apart", "mysqladmin --password " + pw + " status", pw,
       "credential"},
      {"password said in prose", "For the record, the password is " + pw + ".", pw, "credential"},
      {"aws session token", "aws_session_token = " + session, session, "aws session token"},
      {"bearer token in a headers object",
       "headers={\"Authorization\": \"Bearer " + fake("", 40, "0123456789abcdf") + "\"}",
       fake("", 40, "0123456789abcdf"), "credential"},
      {"bearer token in compact JSON",
       "{\"Authorization\":\"Bearer " + fake("", 36, "0123456789abcdf") + "\"}",
       fake("", 36, "0123456789abcdf"), "credential"},
      {"bearer token without a blank", "Authorization:Bearer " + fake("", 32, "0123456789abcdf"),
       fake("", 32, "0123456789abcdf"), "credential"},
      {"stripe key inside a folder name", "cd ~/code/deploy-" + sk_live + "/app", sk_live,
       "stripe live key"},
      // Layouts a line pattern alone does not see.
      {"password line of a .pgpass file", "db.internal:5432:shop:deploy:" + pw, pw, "credential"},
      {"password row of a Markdown table",
       "| Setting | Value |\n|---|---|\n| host | db.internal |\n| password | " + pw + " |", pw,
       "credential"},
      {"password as a YAML block scalar",
       "database:\n  user: app\n  password: >-\n    " + pw + "\n  host: db.internal", pw,
       "credential"},
      {"password of a .netrc machine over three lines",
       "machine api.example.org\n  login deploy\n  password " + pw, pw, "credential"},
      {"private lines of a PuTTY key file",
       "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: deploy\nPublic-Lines: 2\n" +
           fake("AAAAC3Nz", 64) + "\n" + fake("AAAAIJ", 26) + "\nPrivate-Lines: 1\n" + ppk_private +
           "\nPrivate-MAC: 0f1e2d3c4b5a69788796a5b4c3d2e1f0",
       ppk_private, "private key"},
      {"token split over two quoted lines",
       "GITHUB_TOKEN = (\"" + ghp.substr(0, 20) + "\"\n                \"" + ghp.substr(20) + "\")",
       ghp.substr(20), "github token"},
      {"token split over two lines joined with +",
       "const token = \"" + ghu.substr(0, 24) + "\" +\n  \"" + ghu.substr(24) + "\";",
       ghu.substr(24), "github token"},
  };
}

}  // namespace vorn
