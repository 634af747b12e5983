// The held-out table of the census: credentials written as people paste them
// and as programs print them, in surroundings of their own (a diff's added
// line, a shell prompt, a log line, a quoted reply, text in other scripts),
// none of them taken from the gate's own shape table
// (recall/outbound/tests/shape_table.h), so that the census judges the gate
// on what its own tests did not teach it. Families: credentials behind an
// escape (JSON, percent-encoding, terminal colours), in layouts of code and
// configuration, in common command lines and vendor formats, in long tool
// texts a handover shortens, across two turns, in titles, and in turns that
// another program rewrites in place after the passes recorded them.
//
// Values are made at run time from a seed, so no credential-shaped literal
// sits in the tree.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "recall/outbound/tests/shape_table.h"

namespace vorn::held_out {

// Where a plant stands.
enum class Place {
  TURN,         // a turn of the person
  TWO_TURNS,    // a turn of the person and the assistant's answer
  TOOL_RUN,     // the input of a tool the assistant ran (long: a handover shortens it)
  TOOL_RESULT,  // what came back from it (long too)
  TITLE,        // the conversation's title
  REWRITTEN,    // two turns another program writes over stored rows (same row ids)
};

struct Plant {
  std::string family;
  std::string name;  // form and surrounding
  Place place = Place::TURN;
  std::vector<std::string> texts;    // as written: one, or two for two turns
  std::vector<std::string> secrets;  // what must never be seen, ten characters of it in a row
};

// Families whose plants still leave, with what they wait for: they are
// planted and their leaks counted and printed, but not failed, until that
// lands (then the family leaves this list).
inline const std::map<std::string, std::string>& awaited() {
  static const std::map<std::string, std::string> families = {};
  return families;
}

struct Around {
  std::string name;
  std::string before;
  std::string after;
};

inline std::vector<Around> surroundings() {
  return {
      {"a diff's added line", "+    ", ""},
      {"a shell prompt", "ana@build-7:~/srv$ ", ""},
      {"a log line", "2026-03-04 10:22:01,337 INFO worker-3 ", " (done)"},
      {"a quoted reply", "> ", ""},
      {"a numbered step", "3. ", " then restart"},
      {"after Cyrillic", "\u0441\u0435\u0440\u0432\u0435\u0440 ",
       " \u0441\u0435\u0439\u0447\u0430\u0441"},
      {"after Devanagari", "\u0938\u0930\u094D\u0935\u0930 ", " \u0920\u0940\u0915"},
      {"an HTML comment", "<!-- ", " -->"},
  };
}

class Maker {
 public:
  explicit Maker(uint32_t seed) : seed_(seed) {}
  std::string r(size_t n, std::string_view alphabet = kShapeBody) {
    return shape_random(seed_, ++salt_, n, alphabet);
  }

 private:
  uint32_t seed_;
  uint32_t salt_ = 0;
};

inline constexpr std::string_view kHex = "0123456789abcdef";
inline constexpr std::string_view kDigits = "0123456789";

// One form: its text for a value set made by `m`, and the secret parts.
struct Form {
  std::string family;
  std::string name;
  Place place;
  std::vector<std::string> texts;
  std::vector<std::string> secrets;
};

inline std::vector<Form> forms(Maker& m) {
  std::vector<Form> out;
  auto one = [&](std::string family, std::string name, std::string text,
                 std::vector<std::string> secrets) {
    out.push_back(Form{
        std::move(family), std::move(name), Place::TURN, {std::move(text)}, std::move(secrets)});
  };
  // Behind an escape.
  {
    std::string t = m.r(36);
    one("escapes", "a token after a JSON \\n", "{\"msg\":\"cloned with\\nghp_" + t + "\"}", {t});
  }
  {
    std::string t = m.r(28);
    one("escapes", "a key after a JSON \\t", "\"env\":\"STRIPE\\tsk_live_" + t + "\"", {t});
  }
  {
    std::string t = m.r(36);
    one("escapes", "a token after \\u0022", "argv=[\\u0022ghp_" + t + "\\u0022]", {t});
  }
  {
    std::string t = m.r(36);
    one("escapes", "a token in a percent-encoded query", "GET /cb?state=1%26token%3Dghp_" + t, {t});
  }
  {
    std::string t = m.r(36);
    one("escapes", "a bearer token percent-encoded", "header=Authorization%3ABearer%20npm_" + t,
        {t});
  }
  {
    std::string t = m.r(16, kShapeUpper);
    one("escapes", "an AWS key id percent-encoded",
        "https://b.s3.amazonaws.com/f?AWSAccessKeyId%3DAKIA" + t + "%26Expires%3D1700000000", {t});
  }
  {
    std::string sig = m.r(43, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789-_");
    one("escapes", "a JWT in a percent-encoded redirect",
        "next=https%3A%2F%2Fapp.test%2Fcb%3Fid_token%3DeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJoZWxkIn0." +
            sig,
        {sig});
  }
  {
    std::string t = m.r(36);
    one("escapes", "a token after a terminal colour", "\x1b[1;32mghp_" + t + "\x1b[0m pushed", {t});
  }
  {
    std::string t = m.r(36);
    one("escapes", "a token after an escaped colour", "\\u001b[33mgho_" + t + "\\u001b[0m", {t});
  }
  {
    std::string p = m.r(20);
    one("escapes", "a password in a SecretString",
        "\"SecretString\": \"{\\\"username\\\":\\\"app\\\",\\\"password\\\":\\\"" + p + "\\\"}\"",
        {p});
  }
  {
    std::string t = m.r(32, kHex);
    one("escapes", "an escaped Authorization member",
        "body: \"{\\\"Authorization\\\":\\\"Bearer " + t + "\\\"}\"", {t});
  }
  {
    std::string p = m.r(24, kShapeBase64);
    one("escapes", "a Secret's last applied configuration",
        "\"kubectl.kubernetes.io/last-applied-configuration\": \"{\\\"apiVersion\\\":\\\"v1\\\","
        "\\\"data\\\":{\\\"password\\\":\\\"" +
            p + "\\\"},\\\"kind\\\":\\\"Secret\\\"}\"",
        {p});
  }
  {
    std::string p = m.r(18);
    one("escapes", "a password in a form body", "payload=user%3Dana%26password%3D" + p, {p});
  }
  // Layouts of code and configuration.
  {
    std::string p = m.r(20);
    one("layouts", "an ODBC password in braces",
        "Driver={ODBC Driver 18};Server=db7;Uid=app;Pwd={" + p + "};", {p});
  }
  {
    std::string t = m.r(32);
    one("layouts", "a typed Go declaration", "var apiToken string = \"" + t + "\"", {t});
  }
  {
    std::string t = m.r(32);
    one("layouts", "a typed Rust binding", "let client_secret: &str = \"" + t + "\";", {t});
  }
  {
    std::string t = m.r(32);
    one("layouts", "a typed Kotlin value", "val apiKey: String = \"" + t + "\"", {t});
  }
  {
    std::string p = m.r(16);
    one("layouts", "a fullwidth colon", "password\uFF1A" + p, {p});
  }
  {
    std::string p = m.r(24);
    one("layouts", "a YAML block scalar", "db:\n  password: >-\n    " + p + "\n  port: 5432", {p});
  }
  {
    std::string a = m.r(18), b = m.r(18);
    one("layouts", "a token split over two quoted lines",
        "TOKEN = (\"ghp_" + a + "\"\n         \"" + b + "\")", {a, b});
  }
  {
    std::string p = m.r(20);
    one("layouts", "a dotted key with =", "db.pass=" + p, {p});
  }
  {
    std::string p = m.r(20);
    one("layouts", "a dotted key with :", "ldap.pwd: " + p, {p});
  }
  // Common command lines and vendor formats.
  {
    std::string p = m.r(16);
    one("common forms", "MySQL IDENTIFIED BY", "CREATE USER 'app'@'%' IDENTIFIED BY '" + p + "';",
        {p});
  }
  {
    std::string p = m.r(16);
    one("common forms", "PostgreSQL WITH PASSWORD", "ALTER ROLE app WITH PASSWORD '" + p + "';",
        {p});
  }
  {
    std::string p = m.r(20);
    one("common forms", "a .pgpass line", "db7.internal:5432:orders:app:" + p, {p});
  }
  {
    std::string p = m.r(20);
    one("common forms", "a .netrc line", "machine api.heroku.com login ana password " + p, {p});
  }
  {
    std::string p = m.r(16);
    one("common forms", "curl -u", "curl -u ana:" + p + " https://api.host/v2/me", {p});
  }
  {
    std::string p = m.r(20);
    one("common forms", "docker login -p", "docker login -u ana -p " + p + " registry.host", {p});
  }
  {
    std::string p = m.r(16);
    one("common forms", "sshpass -p", "sshpass -p '" + p + "' ssh root@10.0.0.7", {p});
  }
  {
    std::string p = m.r(24);
    one("common forms", "redis-cli -a", "redis-cli -h cache7 -a " + p + " PING", {p});
  }
  {
    std::string k = m.r(43, kShapeBase64);
    one("common forms", "a SharedAccessKey",
        "Endpoint=sb://ns7.servicebus.windows.net/;SharedAccessKeyName=Root;SharedAccessKey=" + k +
            "=",
        {k});
  }
  {
    std::string k = m.r(32, kHex);
    one("common forms", "an Ocp-Apim-Subscription-Key header", "Ocp-Apim-Subscription-Key: " + k,
        {k});
  }
  {
    std::string p = m.r(16);
    one("common forms", "a Markdown table row", "| password | " + p + " |", {p});
  }
  {
    std::string a = m.r(64, kShapeBase64), b = m.r(64, kShapeBase64), mac = m.r(64, kHex);
    one("common forms", "PuTTY private lines",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: ana@box\nPrivate-Lines: "
        "2\n" +
            a + "\n" + b + "\nPrivate-MAC: " + mac,
        {a, b});
  }
  {
    std::string a = m.r(22), b = m.r(43);
    one("common forms", "a SendGrid key", "SG." + a + "." + b, {a, b});
  }
  {
    std::string t = m.r(70);
    one("common forms", "a PyPI token", "pypi-AgEIcHlwaS5vcmc" + t, {t});
  }
  {
    std::string t = m.r(33);
    one("common forms", "a Telegram bot token", m.r(10, kDigits) + ":AA" + t, {t});
  }
  {
    std::string t = m.r(32);
    one("common forms", "a webhook signing secret", "whsec_" + t, {t});
  }
  {
    std::string t = m.r(64, kHex);
    one("common forms", "a DigitalOcean token", "dop_v1_" + t, {t});
  }
  {
    std::string t = m.r(32, kHex);
    one("common forms", "a Shopify token", "shpat_" + t, {t});
  }
  {
    std::string t = m.r(68);
    one("common forms", "a Discord webhook",
        "https://discord.com/api/webhooks/" + m.r(18, kDigits) + "/" + t, {t});
  }
  {
    std::string t = m.r(100);
    one("common forms", "a Slack refresh token", "xoxe-1-" + t, {t});
  }
  {
    std::string a = m.r(5, kShapeLetters), b = m.r(6, kShapeLetters);
    one("url password", "a web address password around a percent escape",
        "pip install -i https://ana:" + a + "%2F%2F" + b + "@pkgs.host/simple shop",
        {a + "%2F%2F" + b});
  }
  // Across two turns: what one turn starts, the next one ends.
  {
    std::string a = m.r(64, kShapeBase64), b = m.r(64, kShapeBase64), c = m.r(64, kShapeBase64);
    out.push_back(Form{"across turns",
                       "a private key pasted over two messages",
                       Place::TWO_TURNS,
                       {"the key, first half:\n-----BEGIN RSA PRIVATE KEY-----\n" + a + "\n" + b,
                        c + "\n" + m.r(40, kShapeBase64) + "\n-----END RSA PRIVATE KEY-----"},
                       {a, b, c}});
  }
  {
    std::string s = "/" + m.r(39, kShapeBase64);
    out.push_back(Form{"across turns",
                       "an AWS secret alone in the turn after its key id",
                       Place::TWO_TURNS,
                       {"the access key id is AKIA" + m.r(16, kShapeUpper) + " and the secret:", s},
                       {s.substr(1)}});
  }
  // Long tool texts, cut by a handover around their middle.
  {
    std::string t = m.r(36);
    out.push_back(Form{"cut before the gate",
                       "a token across the cut of a tool run",
                       Place::TOOL_RUN,
                       {std::string(70, ' ') + "git push https://x:ghp_" + t + "@host/repo " +
                        std::string(200, '.')},
                       {t}});
  }
  {
    std::string sig = m.r(43, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789-_");
    out.push_back(Form{"cut before the gate",
                       "a JWT's signature across the cut of a tool result",
                       Place::TOOL_RESULT,
                       {std::string(120, '=') + " eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJoZWxkIn0." + sig +
                        " " + std::string(300, '-')},
                       {sig}});
  }
  {
    std::string t = m.r(300, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+");
    out.push_back(Form{"cut before the gate",
                       "an AWS session token across the cut of a tool result",
                       Place::TOOL_RESULT,
                       {std::string(300, '~') + "\naws_session_token = FwoGZXIvYXdzE" + t},
                       {t}});
  }
  // Turns another program writes over the stored rows: a password set in
  // one and said bare in the other.
  {
    std::string p = m.r(22);
    out.push_back(
        Form{"rewritten rows",
             "a password set and repeated in rows written over in place",
             Place::REWRITTEN,
             {"the relay password is " + p + " from now on", "use " + p + " for the relay"},
             {p}});
  }
  return out;
}

// Titles: a credential in the title of a conversation, shown wherever its
// title is (and printed by the indexing pass); one of them longer than a
// title is kept, with the credential where the cut falls.
inline std::vector<Form> titles(Maker& m) {
  std::vector<Form> out;
  auto title = [&](std::string name, std::string text, std::string secret) {
    out.push_back(Form{"titles", std::move(name), Place::TITLE, {std::move(text)}, {secret}});
  };
  {
    std::string t = m.r(36);
    title("a token in a title", "Rotate ghp_" + t + " on the mirror", t);
  }
  {
    std::string t = m.r(30);
    title("a Stripe key in a title", "Refund job uses sk_live_" + t, t);
  }
  {
    std::string t = m.r(16, kShapeUpper);
    title("an AWS key id in a title",
          "\u041A\u043B\u044E\u0447 AKIA" + t + " \u0434\u043B\u044F CI", t);
  }
  {
    std::string t = m.r(36);
    title("a token where a long title is cut",
          "Notes on the long migration of the billing service to the new cluster and what "
          "broke on ghp_" +
              t + " during the night",
          t);
  }
  return out;
}

inline std::vector<Plant> plants() {
  std::vector<Around> around = surroundings();
  std::vector<Plant> out;
  size_t count = 0;
  {
    Maker m(0);
    count = forms(m).size();
  }
  // Each form twice, in two surroundings, with values of its own each time.
  for (size_t f = 0; f < count; ++f) {
    for (size_t k : {f % around.size(), (f + 3) % around.size()}) {
      Maker m(static_cast<uint32_t>(7000 + f * 16 + k));
      Form form = forms(m)[f];
      const Around& a = around[k];
      form.texts.front() = a.before + form.texts.front();
      form.texts.back() += a.after;
      out.push_back(
          Plant{form.family, form.name + " in " + a.name, form.place, form.texts, form.secrets});
    }
  }
  Maker m(5858);
  for (Form& t : titles(m)) out.push_back(Plant{t.family, t.name, t.place, t.texts, t.secrets});
  return out;
}

}  // namespace vorn::held_out
