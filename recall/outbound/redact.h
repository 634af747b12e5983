// Secret redaction: the credentials table of the outbound gate
// (recall/outbound/outbound.h), which every text leaving the application goes
// through. Credentials that appear in a text are replaced by
// "[redacted: <kind>]", and a document gets a one-line note at the top saying
// how many of each kind were removed. Detection is textual, line by line and
// token by token: PEM private-key blocks; secret-sounding assignments
// (NAME=value, name: value, `export NAME=value`, NAME=value inside a single
// token, a member of an object written without blanks, and a header such as
// "Authorization: Bearer …" or "x-api-key: …" among other words); passwords
// by their name even when short ("password: hunter2", "--password=…") and
// glued to the MySQL clients' -p; the password or token in a web address's
// user part; tokens shaped like a known vendor's credential, an AWS access
// key id or a JSON Web Token, alone or as one component of a path; and a
// 40-character AWS secret access key where the line or the one before speaks
// of AWS or of a secret. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A credential found in a text: the value replaced, and its kind label.
struct FoundSecret {
  std::string value;
  std::string kind;
  bool operator==(const FoundSecret&) const = default;
};

// What the note says the credentials were removed from.
inline constexpr std::string_view kHandoverText = "this handover";
inline constexpr std::string_view kConversationText = "this conversation";
inline constexpr std::string_view kProjectMemoryText = "this project memory";
inline constexpr std::string_view kThreadText = "this thread";

// The text with secrets replaced; when anything was replaced the note is put
// in front ("<redactions>…</redactions>\n" tagged, an italic line in Markdown),
// saying they were removed from `what` ("this handover", "this conversation").
// A value found once is replaced wherever else it stands in the text as a
// whole token, and so is every value of `known` (found elsewhere, as in the
// rest of the conversation a quote is taken from); values that could be an
// ordinary word (a single kind of character: letters only, digits only) are
// replaced only where they were found. Carriage returns before line feeds are
// dropped; a text that did not end with a line feed does not gain one.
std::string redact_secrets(std::string_view text, bool markdown, std::string_view what,
                           const std::vector<FoundSecret>& known);
// The handover's form: redact_secrets(text, markdown, kHandoverText, {}).
std::string redact_secrets(std::string_view text, bool markdown);

// The text with credentials replaced as redact_secrets(text, true, …, known)
// replaces them, without the note: for a short quote. A text holding nothing
// to replace comes back as it was, carriage returns included.
std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known);

// The values redact_secrets replaces in the text itself, each once, in order
// of first appearance.
std::vector<FoundSecret> find_secrets(std::string_view text);

// The kind label of a single token ("anthropic key", "github token", "jwt",
// "aws access key", ...), or none when it does not have a credential's shape.
std::optional<std::string_view> classify_secret_token(std::string_view token);

// The slice without leading and trailing quotes, brackets, braces, backticks,
// backslashes, commas and semicolons.
std::string_view strip_wrapping(std::string_view text);

}  // namespace vorn
