// Secret redaction (recall/outbound/redact.h). The input, as it is, gated
// twice gives what it gave once. The input also drives two texts:
// ordinary text (letters, digits, blanks, line breaks and a little
// punctuation, nothing shaped like a credential), which must come out of
// every form unchanged; and the same text with credentials of the table
// below standing among its words, none of which may survive, and whose
// redacted forms come through redaction again unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recall/outbound/redact.h"

namespace {

// Reads the input byte by byte, as choices.
struct Choices {
  std::string_view bytes;
  size_t at = 0;
  bool done() const { return at >= bytes.size(); }
  unsigned next() { return done() ? 0 : static_cast<unsigned char>(bytes[at++]); }
};

// No "p": "the password is a1b2" would be a credential said in prose.
constexpr std::string_view kOrdinary = "abcdefghijklmnoqrstuvwxyz0123456789     \n.,!?()";
constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// n characters of `alphabet` chosen by the input.
std::string run(Choices& c, std::string_view alphabet, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += alphabet[c.next() % alphabet.size()];
  return out;
}

// A password-like value: letters and digits in turn, so that no run of
// letters makes a placeholder word ("test", "xxx") by chance. The input
// picks where each alphabet is entered; the value then steps through it, so
// that it is as varied as a generated secret (a value of one repeated pair
// is no credential by its looks).
std::string value(Choices& c, size_t n) {
  constexpr std::string_view letters = "abcdefghkmnpqrstuvwzABCDEFGHJKLMNPQRSTUVWZ";
  size_t l = c.next(), d = c.next();
  std::string out;
  for (size_t i = 0; i < n; i++)
    out += i % 2 ? "0123456789"[(d + 3 * i) % 10] : letters[(l + 5 * i) % letters.size()];
  return out;
}

// n characters of `alphabet` entered where the input says, then stepped
// through (see value()).
std::string varied(Choices& c, std::string_view alphabet, size_t n) {
  size_t start = c.next();
  std::string out;
  for (size_t i = 0; i < n; i++) out += alphabet[(start + 7 * i) % alphabet.size()];
  return out;
}

// A credential of the table: the text to put in, and the value that must go.
struct Secret {
  std::string text;
  std::string value;
};

Secret secret(Choices& c) {
  switch (c.next() % 24) {
    case 0: { std::string v = "sk-ant-api03-" + run(c, kAlnum, 40); return {v, v}; }
    case 1: { std::string v = "github_pat_" + run(c, kAlnum, 40); return {v, v}; }
    case 2: { std::string v = "ghp_" + run(c, kAlnum, 36); return {v, v}; }
    case 3: { std::string v = "sk_live_" + run(c, kAlnum, 24); return {v, v}; }
    case 4: { std::string v = "glpat-" + run(c, kAlnum, 20); return {v, v}; }
    case 5: { std::string v = "xoxb-" + run(c, kAlnum, 30); return {v, v}; }
    case 6: { std::string v = "npm_" + run(c, kAlnum, 36); return {v, v}; }
    case 7: { std::string v = "AIza" + run(c, kAlnum, 35); return {v, v}; }
    case 8: { std::string v = "AKIA" + run(c, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16); return {v, v}; }
    case 9: {
      std::string v = "eyJhbGciOiJIUzI1NiJ9." + run(c, kAlnum, 24) + "." + run(c, kAlnum, 32);
      return {v, v};
    }
    case 10: { std::string v = value(c, 12 + c.next() % 20); return {"API_KEY=" + v, v}; }
    case 11: { std::string v = value(c, 12 + c.next() % 20); return {"export DB_PASSWORD=\"" + v + "\"", v}; }
    case 12: { std::string v = value(c, 10 + c.next() % 20); return {"postgres://app:" + v + "@db.internal:5432/app", v}; }
    case 13: { std::string v = value(c, 4 + c.next() % 4); return {"the db password: " + v, v}; }
    case 14: { std::string v = value(c, 4 + c.next() % 12); return {"mysql -uroot -p" + v + " shop", v}; }
    case 15: {
      // Both cases and a digit, as every AWS secret access key has.
      std::string v = "Kq7" + varied(c, std::string(kAlnum) + "+/", 37);
      return {"aws secret " + v, v};
    }
    case 16: { std::string v = value(c, 16 + c.next() % 30); return {"Authorization: Bearer " + v, v}; }
    case 17: { std::string v = "ghp_" + run(c, kAlnum, 36); return {"token%3D" + v, v}; }
    case 18: { std::string v = value(c, 12 + c.next() % 20); return {"{\\\"password\\\":\\\"" + v + "\\\"}", v}; }
    case 19: { std::string v = "sk_live_" + run(c, kAlnum, 24); return {"\x1b[1;32m" + v + "\x1b[0m", v}; }
    case 20: { std::string v = value(c, 8 + c.next() % 12); return {"IDENTIFIED BY '" + v + "'", v}; }
    case 21: { std::string v = value(c, 8 + c.next() % 12); return {"machine h login u password " + v, v}; }
    case 22: { std::string v = "dop_v1_" + run(c, "0123456789abcdef", 64); return {v, v}; }
    default: { std::string v = value(c, 8 + c.next() % 12); return {"password\uFF1A" + v, v}; }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  Choices c{fuzz::as_text(data, size)};
  const bool markdown = c.next() & 1;

  // Whatever the bytes, what the gate leaves goes through it again
  // unchanged: an exit that gates a gated text again shows what the first
  // gate left.
  {
    std::string_view raw = fuzz::as_text(data, size);
    std::string gated = redact_secrets(raw, markdown);
    FUZZ_CHECK(redact_secrets(gated, markdown) == gated, "a gated text changed when gated again");
    std::string quoted = redact_inline(raw, {});
    FUZZ_CHECK(redact_inline(quoted, {}) == quoted, "a gated quote changed when gated again");
  }

  std::string ordinary, with_secrets;
  std::vector<std::string> values;
  while (!c.done()) {
    unsigned b = c.next();
    if (b < 0xF0 || values.size() >= 16) {
      char ch = kOrdinary[b % kOrdinary.size()];
      ordinary += ch;
      with_secrets += ch;
      continue;
    }
    // A credential, as a word of its own: at the start of a line or after a blank.
    Secret s = secret(c);
    with_secrets += (b & 1) ? "\n" : " ";
    with_secrets += s.text;
    with_secrets += (b & 2) ? "\n" : " ";
    values.push_back(s.value);
  }

  FUZZ_CHECK(redact_secrets(ordinary, markdown) == ordinary, "ordinary text was changed:\n" + ordinary);
  FUZZ_CHECK(redact_inline(ordinary, {}) == ordinary, "ordinary text was changed in a quote");
  FUZZ_CHECK(find_secrets(ordinary).empty(), "a secret was found in ordinary text");

  std::string redacted = redact_secrets(with_secrets, markdown);
  std::string quoted = redact_inline(with_secrets, {});
  for (const std::string& v : values) {
    FUZZ_CHECK(redacted.find(v) == std::string::npos,
               "a credential survived redaction: " + v + "\n--- text:\n" + with_secrets + "\n--- redacted:\n" + redacted);
    FUZZ_CHECK(quoted.find(v) == std::string::npos,
               "a credential survived redaction of a quote: " + v + "\n--- text:\n" + with_secrets);
  }
  if (!values.empty()) FUZZ_CHECK(redacted.find("[redacted: ") != std::string::npos, "nothing was redacted");
  // An exit that cannot tell whether a text was gated gates it again.
  FUZZ_CHECK(redact_secrets(redacted, markdown) == redacted, "a redacted text changed when redacted again");
  FUZZ_CHECK(redact_inline(redacted, {}) == redacted, "a redacted text changed in a quote");
  FUZZ_CHECK(redact_inline(quoted, {}) == quoted, "a redacted quote changed when redacted again");
  // Where the gate replaces, made into marks, is what it gives.
  std::string applied;
  size_t copied = 0;
  for (const Redaction& r : find_redactions(with_secrets)) {
    FUZZ_CHECK(r.from >= copied && r.to >= r.from && r.to <= with_secrets.size(),
               "redaction ranges out of order");
    applied += with_secrets.substr(copied, r.from - copied);
    if (!r.kind.empty()) applied += "[redacted: " + r.kind + "]";
    copied = r.to;
  }
  applied += with_secrets.substr(copied);
  std::string whole = redact_secrets(with_secrets, true);
  if (whole.starts_with("_Vorn removed")) whole = whole.substr(whole.find("._\n\n") + 4);
  FUZZ_CHECK(applied == whole, "redaction ranges do not give the gated text:\n" + with_secrets);
  return 0;
}
