// Every form the gate knows a credential by, and the surroundings people
// write credentials in, for the tables that put each form in each
// surrounding (the gate's own tests and the census of every exit). Values
// are made at run time from a seed, so no credential-shaped literal sits in
// the tree and each placement of a form has values of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One form: how it is written, the parts the gate replaces (in order) with
// their kinds, and whether it fits on one line.
struct ShapeForm {
  std::string rule;
  std::string text;
  std::vector<std::string> values;
  std::vector<std::string> kinds;
  bool one_line = true;
};

struct Surrounding {
  std::string name;
  std::string before;
  std::string after;
};

// No vowels and no x: a value never holds a stand-in word by chance.
inline constexpr std::string_view kShapeBody = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789";
inline constexpr std::string_view kShapeUpper = "BCDFGHJKLMNPQRSTVWZ234567";
inline constexpr std::string_view kShapeBase64 =
    "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/";
inline constexpr std::string_view kShapeLetters = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz";

// n characters of the alphabet, different for every seed and salt.
inline std::string shape_random(uint32_t seed, uint32_t salt, size_t n, std::string_view alphabet) {
  uint32_t x = 2463534242u ^ (seed * 2654435761u) ^ (salt * 40503u + 1u);
  for (int i = 0; i < 4; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
  }
  std::string out;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += alphabet[x % alphabet.size()];
  }
  return out;
}

inline std::vector<ShapeForm> shape_forms(uint32_t seed) {
  uint32_t salt = 0;
  auto r = [&](size_t n, std::string_view alphabet = kShapeBody) {
    return shape_random(seed, ++salt, n, alphabet);
  };
  auto token = [](std::string rule, std::string value, std::string kind) {
    return ShapeForm{std::move(rule), value, {value}, {std::move(kind)}, true};
  };
  auto around = [](std::string rule, std::string before, std::string value, std::string after,
                   std::string kind) {
    return ShapeForm{std::move(rule), before + value + after, {value}, {std::move(kind)}, true};
  };
  std::string pw = r(11) + "7";
  std::string key = r(24);
  std::string bearer = r(32, "0123456789abcdf");
  std::string aws_secret = "Kq7" + r(37, kShapeBase64);
  std::string csv_id = "AKIA" + r(16, kShapeUpper);
  std::string csv_secret = "Wb4" + r(37, kShapeBase64);
  std::string near_id = "ASIA" + r(16, kShapeUpper);
  std::string near_secret = "Pz9" + r(37, kShapeBase64);
  std::string webhook = "T" + r(10, kShapeUpper) + "/B" + r(10, kShapeUpper) + "/" + r(24);
  std::string pem = r(64, kShapeBase64);
  std::vector<ShapeForm> forms = {
      token("anthropic key", "sk-ant-api03-" + r(93) + "AA", "anthropic key"),
      token("openai project key", "sk-proj-" + r(48), "openai key"),
      token("github fine-grained token", "github_pat_11" + r(22) + "_" + r(59), "github token"),
      token("github classic token", "ghp_" + r(36), "github token"),
      token("github oauth token", "gho_" + r(36), "github token"),
      token("github app token", "ghs_" + r(36), "github token"),
      token("github user-to-server token", "ghu_" + r(36), "github token"),
      token("github refresh token", "ghr_" + r(36), "github token"),
      token("stripe live key", "sk_live_" + r(24), "stripe live key"),
      token("stripe test key", "sk_test_" + r(24), "stripe test key"),
      token("stripe restricted key", "rk_live_" + r(24), "stripe restricted key"),
      token("gitlab token", "glpat-" + r(20), "gitlab token"),
      token("slack bot token", "xoxb-" + r(11, "0123456789") + "-" + r(24), "slack token"),
      token("slack user token", "xoxp-" + r(11, "0123456789") + "-" + r(32), "slack token"),
      token("slack workspace token", "xoxa-" + r(11, "0123456789") + "-" + r(32), "slack token"),
      token("slack app-level token",
            "xapp-1-A" + r(10, kShapeUpper) + "-" + r(13, "0123456789") + "-" +
                r(40, "0123456789abcdf"),
            "slack token"),
      token("npm token", "npm_" + r(36), "npm token"),
      token("google api key", "AIza" + r(35), "google api key"),
      token("hugging face token", "hf_" + r(34, kShapeLetters), "hugging face token"),
      token("aws access key id", "AKIA" + r(16, kShapeUpper), "aws access key"),
      token("aws temporary access key id", "ASIA" + r(16, kShapeUpper), "aws access key"),
      token("aws session token",
            "FwoGZXIvYXdzE" + r(200, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+"),
            "aws session token"),
      token("json web token",
            "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjZW5zdXMifQ." + r(42, "BCDFGHbcdfgh0123-_") + "Q",
            "jwt"),
      around("slack webhook", "https://hooks.slack.com/services/", webhook, "", "slack webhook"),
      around("azure storage connection string", "AccountName=acme;AccountKey=",
             r(86, kShapeBase64) + "==", ";EndpointSuffix=core.windows.net", "azure storage key"),
      around("docker config auth", "{\"auth\":\"", "ZGVwbG95Ok" + r(22), "\"}", "docker auth"),
      around("api key assigned", "DEPLOY_API_KEY=", key, "", "credential"),
      around("password in a PASS name", "DB_PASS=", pw, "", "credential"),
      around("password in a PWD name", "MYSQL_PWD=", pw, "", "credential"),
      around("password field", "password: ", pw, "", "credential"),
      around("password member of compact JSON", "{\"password\":\"", pw, "\"}", "credential"),
      around("bearer header", "Authorization: Bearer ", bearer, "", "credential"),
      around("bearer header without a blank", "Authorization:Bearer ", bearer, "", "credential"),
      around("bearer header in compact JSON", "{\"Authorization\":\"Bearer ", bearer, "\"}",
             "credential"),
      around("api key header", "x-api-key: ", key, "", "credential"),
      around("password flag with =", "--password=", pw, "", "credential"),
      around("password flag and value apart", "--password ", pw, "", "credential"),
      around("mysql -p password", "mysql -uroot -p", pw, " shop", "credential"),
      around("web address password", "https://deploy:", pw, "@ci.example.org/hook", "credential"),
      around("password said in prose", "the password is ", pw, "", "credential"),
      around("aws secret named in prose", "AWS secret ", aws_secret, "", "aws secret key"),
      // Vendors' tokens beyond the first table.
      token("sendgrid key", "SG." + r(22) + "." + r(43), "sendgrid key"),
      token("pypi token", "pypi-AgEIcHlwaS5vcmc" + r(80), "pypi token"),
      token("telegram bot token", r(9, "123456789") + ":AA" + r(33), "telegram bot token"),
      token("stripe webhook secret", "whsec_" + r(32), "stripe webhook secret"),
      token("digitalocean token", "dop_v1_" + r(64, "0123456789abcdef"), "digitalocean token"),
      token("shopify token", "shpat_" + r(32, "0123456789abcdef"), "shopify token"),
      token("slack refresh token", "xoxe-1-" + r(60), "slack token"),
      token("slack rotating access token", "xoxe.xoxp-1-" + r(60), "slack token"),
      around("discord webhook", "https://discord.com/api/webhooks/", r(18, "0123456789") + "/" + r(68),
             "", "discord webhook"),
      around("azure shared access key",
             "Endpoint=sb://acme.servicebus.windows.net/;SharedAccessKeyName=Root;SharedAccessKey=",
             r(43, kShapeBase64) + "=", "", "azure shared access key"),
      // Commands and statements that take a password.
      around("mysql identified by", "CREATE USER 'app'@'%' IDENTIFIED BY '", pw, "';", "credential"),
      around("postgres role password", "CREATE ROLE app WITH LOGIN PASSWORD '", pw, "';",
             "credential"),
      around("netrc on one line", "machine api.example.org login deploy password ", pw, "",
             "credential"),
      around("curl user and password", "curl -u deploy:", pw, " https://api.example.org",
             "credential"),
      around("registry login password", "docker login -u deploy -p ", pw, " registry.example.org",
             "credential"),
      around("sshpass password", "sshpass -p ", pw, " ssh deploy@build", "credential"),
      around("redis-cli password", "redis-cli -h cache -a ", pw, " ping", "credential"),
      around("api management key header", "Ocp-Apim-Subscription-Key: ", r(32, "0123456789abcdef"),
             "", "credential"),
      // Layouts of a name and its value.
      around("odbc password in braces", "Driver={ODBC Driver 18};Server=db;Uid=app;Pwd={", pw, "};",
             "credential"),
      around("go typed declaration", "var apiToken string = \"", key, "\"", "credential"),
      around("rust typed declaration", "let client_secret: &str = \"", key, "\";", "credential"),
      around("kotlin typed declaration", "val apiKey: String = \"", key, "\"", "credential"),
      around("fullwidth colon", "password\uFF1A", pw, "", "credential"),
      around("dotted key with =", "db.pass=", pw, "", "credential"),
      around("dotted key with a colon", "ldap.pwd: ", pw, "", "credential"),
      around("web address password with percent escapes", "https://deploy:",
             r(3, kShapeLetters) + "%2F%2F" + r(3, kShapeLetters), "@pypi.example.org/simple",
             "credential"),
      around("web address password of capitals with percent escapes", "https://deploy:",
             r(3, "BCDFGHJKLMNPQRSTVWZ") + "%2F%2F" + r(3, "BCDFGHJKLMNPQRSTVWZ"),
             "@pypi.example.org/simple", "credential"),
      // Encoded: JSON string escapes, percent-encoding, terminal colour codes, HTML entities.
      around("json-escaped password member", "{\\\"password\\\":\\\"", pw, "\\\"}", "credential"),
      around("json-escaped bearer header", "{\\\"Authorization\\\":\\\"Bearer ", bearer, "\\\"}",
             "credential"),
      around("secret in kubectl's last-applied configuration",
             "\"last-applied-configuration\": \"{\\\"apiVersion\\\":\\\"v1\\\",\\\"data\\\":{"
             "\\\"password\\\":\\\"",
             r(22) + "=", "\\\"},\\\"kind\\\":\\\"Secret\\\"}\"", "credential"),
      around("token after an escaped line break", "\\n", "ghp_" + r(36), "", "github token"),
      around("token after an escaped tab", "\\t", "sk_live_" + r(24), "", "stripe live key"),
      around("token after an escaped quote", "\\u0022", "ghp_" + r(36), "\\u0022", "github token"),
      around("percent-encoded token parameter", "token%3D", "ghp_" + r(36), "", "github token"),
      around("percent-encoded bearer", "Bearer%20", "npm_" + r(36), "", "npm token"),
      around("percent-encoded key id parameter", "AWSAccessKeyId%3D", "AKIA" + r(16, kShapeUpper), "",
             "aws access key"),
      around("jwt in an encoded redirect",
             "redirect=https%3A%2F%2Fapp.example.org%2Fcb%3Ftoken%3D",
             "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjZW5zdXMifQ." + r(42, "BCDFGHbcdfgh0123-_") + "Q", "",
             "jwt"),
      around("percent-encoded password in a form body", "user=deploy&password%3D", pw, "",
             "credential"),
      around("token after a colour code", "\x1b[1;32m", "ghp_" + r(36), "\x1b[0m", "github token"),
      around("token after an escaped colour code", "\\u001b[33m", "gho_" + r(36), "\\u001b[0m",
             "github token"),
      around("html-escaped password member", "{&quot;password&quot;:&quot;", pw, "&quot;}",
             "credential"),
      ShapeForm{"aws credentials csv line",
                "ci-deploy," + csv_id + "," + csv_secret,
                {csv_id, csv_secret},
                {"aws access key", "aws secret key"},
                true},
      ShapeForm{"aws secret three lines after its key id",
                near_id + "\nregion = eu-west-1\noutput = json\n" + near_secret,
                {near_id, near_secret},
                {"aws access key", "aws secret key"},
                false},
      ShapeForm{"private key block",
                "-----BEGIN OPENSSH PRIVATE KEY-----\n" + pem + "\n" + r(64, kShapeBase64) +
                    "\n-----END OPENSSH PRIVATE KEY-----",
                {pem},
                {"private key"},
                false},
  };
  return forms;
}

inline std::vector<Surrounding> surroundings() {
  return {
      {"blanks", "use ", " now"},
      {"bold", "**", "**"},
      {"emphasis", "_", "_"},
      {"strike-through", "~~", "~~"},
      {"code", "`", "`"},
      {"typographic double quotes", "\u201C", "\u201D"},
      {"typographic single quotes", "\u2018", "\u2019"},
      {"guillemets", "\u00AB", "\u00BB"},
      {"CJK corner brackets", "\u300C", "\u300D"},
      {"CJK lenticular brackets", "\u3010", "\u3011"},
      {"table cell", "|", "|"},
      {"CSV field", "prod,", ",eu"},
      {"tabs", "\t", "\t"},
      {"no-break spaces", "\u00A0", "\u00A0"},
      {"zero-width spaces", "\u200B", "\u200B"},
      {"full stop", "see ", "."},
      {"colon", "see ", ": prod"},
      {"ideographic full stop", "\u5BC6\u94A5", "\u3002"},
      {"JSON string without blanks", "{\"v\":\"", "\"}"},
      {"call without blanks", "f(", ")"},
  };
}

// The part of a value nobody else can know: without its published prefix
// (and a JWT without its header and claims, which the table fixes).
inline std::string secret_part(const std::string& value) {
  static const std::vector<std::string> published = {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjZW5zdXMifQ.",
                                                     "sk-ant-api03-",
                                                     "pypi-AgEIcHlwaS5vcmc",
                                                     "xoxe.xoxp-1-",
                                                     "xoxe-1-",
                                                     "dop_v1_",
                                                     "shpat_",
                                                     "whsec_",
                                                     "github_pat_11",
                                                     "FwoGZXIvYXdzE",
                                                     "ZGVwbG95Ok",
                                                     "sk-proj-",
                                                     "sk_live_",
                                                     "sk_test_",
                                                     "rk_live_",
                                                     "xapp-1-",
                                                     "glpat-",
                                                     "xoxb-",
                                                     "xoxp-",
                                                     "xoxa-",
                                                     "ghp_",
                                                     "gho_",
                                                     "ghs_",
                                                     "ghu_",
                                                     "ghr_",
                                                     "npm_",
                                                     "AIza",
                                                     "AKIA",
                                                     "ASIA",
                                                     "hf_"};
  for (const std::string& p : published)
    if (value.starts_with(p)) return value.substr(p.size());
  return value;
}

// The form as the gate leaves it: each value replaced by its mark.
inline std::string gated_form(const ShapeForm& f) {
  if (f.kinds.size() == 1 && f.kinds[0] == "private key") return "[redacted: private key]";
  std::string out = f.text;
  size_t from = 0;
  for (size_t i = 0; i < f.values.size(); ++i) {
    size_t at = out.find(f.values[i], from);
    if (at == std::string::npos) return out;
    std::string mark = "[redacted: " + f.kinds[i] + "]";
    out.replace(at, f.values[i].size(), mark);
    from = at + mark.size();
  }
  return out;
}

}  // namespace vorn
