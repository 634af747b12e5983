// Secret redaction: the credentials table of the outbound gate
// (recall/outbound/outbound.h), which every text leaving the application goes
// through. Credentials that appear in a text are replaced by
// "[redacted: <kind>]", and a document gets a one-line note at the top saying
// how many of each kind were removed. Detection is textual, line by line:
// PEM private-key blocks (a whole block goes, whatever its lines look like),
// and the detectors of credential_scan.h, which find a credential by its own
// shape (a vendor's token, an AWS key id or session token, a JWT, a Slack
// webhook) or by its context (a secret-sounding name, an Authorization
// header, a password flag, a web address's user part, "the password is", an
// AWS key id or the words AWS and secret near a 40-character key) wherever it
// stands in a line, bounded by whatever cannot belong to it. What only a
// context names is taken when it looks random enough, never when it is what
// documentation writes in its place (credential_values.h). Pure functions;
// thread-safe.
#pragma once

#include <functional>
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
// rest of the conversation a quote is taken from), when it is a credential by
// its own shape: a value that is one only by the words before it (a short
// password, a word) is replaced only where it was found. Carriage returns before line feeds are
// dropped; a text that did not end with a line feed does not gain one.
std::string redact_secrets(std::string_view text, bool markdown, std::string_view what,
                           const std::vector<FoundSecret>& known);
// The handover's form: redact_secrets(text, markdown, kHandoverText, {}).
std::string redact_secrets(std::string_view text, bool markdown);

// The text with credentials replaced as redact_secrets(text, true, …, known)
// replaces them, without the note: for a short quote. A text holding nothing
// to replace comes back as it was, carriage returns included.
std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known);

// Values found elsewhere that are looked up rather than listed (a record that
// keeps only their digests): given the text the repeat hunt searches (the
// text with what its own lines hold already replaced), the values that stand
// in it as whole tokens. Those are all the hunt can replace, so looking them
// up replaces what listing them all would.
using KnownLookup = std::function<std::vector<FoundSecret>(std::string_view hunted_text)>;
// redact_inline(text, known) with the values `lookup` finds added to `known`.
std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known,
                          const KnownLookup& lookup);

// The values redact_secrets replaces in the text itself that it hunts
// through the rest of a text (credentials by their own shape), each once, in
// order of first appearance.
std::vector<FoundSecret> find_secrets(std::string_view text);

// Whether a text read before another changes how the other is read: it
// opens a private key's block, or an AWS key id stands in its last three
// lines (a secret access key is known by one shortly before it). Finding
// the other's credentials alone then finds less than finding both's.
bool reaches_past_its_end(std::string_view text);

// The kind label of a single token ("anthropic key", "github token", "jwt",
// "aws access key", ...), or none when it does not have a credential's shape.
std::optional<std::string_view> classify_secret_token(std::string_view token);

// The slice without leading and trailing quotes, brackets, braces, backticks,
// backslashes, commas and semicolons.
std::string_view strip_wrapping(std::string_view text);

}  // namespace vorn
