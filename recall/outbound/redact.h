// Secret redaction: what the outbound gate (recall/outbound/outbound.h),
// which every text leaving the application goes through, does to a text.
// Credentials that appear in it are replaced by "[redacted: <kind>]", and a
// document gets a one-line note at the top saying how many of each kind
// were removed. The detectors are those of recall/detect: a table of rows
// matched with RE2 (a vendor's token, an AWS key id or session token, a
// JWT, a webhook; a value given to a secret-sounding name, an Authorization
// header, a password flag or a client's password argument, a web address's
// user part, "the password is"), the multi-line rules beside it (a private
// key's block over lines and turns, an AWS key id's secret a few lines on,
// a YAML value on the line after its name), each over the text as it
// stands and over its decoded views (JSON string escapes, percent-encoding,
// HTML entities, terminal colour codes removed, string literals continued
// on the next line), what a view finds replacing the bytes it was decoded
// from. What only a context names is taken when it looks random enough,
// never when it is what documentation writes in its place
// (recall/detect/credential_values.h). Pure functions; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// text being gated, as it stands), the values that stand in it as whole
// tokens (recall/detect/char_classes.h, at_token_boundary). Those are all the
// hunt can replace, so looking them up replaces what listing them all would.
using KnownLookup = std::function<std::vector<FoundSecret>(std::string_view hunted_text)>;
// redact_inline(text, known) with the values `lookup` finds added to `known`.
std::string redact_inline(std::string_view text, const std::vector<FoundSecret>& known,
                          const KnownLookup& lookup);

// Where redact_secrets(text, true, …, known) replaces, in the text's own
// bytes: replacing each range [from, to) by "[redacted: <kind>]" (by
// nothing when its kind is empty: a carriage return before a line feed)
// gives exactly the redacted text, without the note. In order, not
// overlapping. A private key's block is one range, from its begin line to
// its end line. So a caller that keeps these ranges for a conversation can
// cut any part of it (a turn, a passage) as the gated whole shows it, and
// as a gate reading the gated whole again would show it: what that reading
// would take is among the ranges.
// `secrets`, when given, gets what find_secrets(text) gives, found in the
// same pass over the text.
struct Redaction {
  size_t from = 0, to = 0;
  std::string kind;
  bool operator==(const Redaction&) const = default;
};
std::vector<Redaction> find_redactions(std::string_view text,
                                       const std::vector<FoundSecret>& known = {},
                                       const KnownLookup& lookup = KnownLookup(),
                                       std::vector<FoundSecret>* secrets = nullptr);

// The values redact_secrets replaces in the text itself that it hunts
// through the rest of a text (credentials random enough to be the same
// credential elsewhere: by their own shape, an AWS secret key, a random
// value given to a secret's name), each once, in order of first appearance;
// what a decoded view found, both as decoded and as written.
std::vector<FoundSecret> find_secrets(std::string_view text);

// Whether a text read before another changes how the other is read: it
// opens a private key's block, or an AWS key id stands in its last three
// lines that say something (blank lines, headings and speakers' labels not
// counted: a secret access key is known by a key id shortly before it, as
// near in one rendering of a conversation as in another). Finding
// the other's credentials alone then finds less than finding both's.
bool reaches_past_its_end(std::string_view text);

// The kind label of a single token ("anthropic key", "github token", "jwt",
// "aws access key", ...), or none when it does not have a credential's shape.
std::optional<std::string_view> classify_secret_token(std::string_view token);

// The slice without leading and trailing quotes, brackets, braces, backticks,
// backslashes, commas and semicolons.
std::string_view strip_wrapping(std::string_view text);

}  // namespace vorn
