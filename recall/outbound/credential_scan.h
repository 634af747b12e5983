// The gate's detectors, as secret scanners build them: a table of shapes,
// each a vendor prefix or a context (a secret-sounding name before "=" or
// ":", an Authorization header, a password flag, a web address's user part,
// "the password is", an AWS key id or the words AWS and secret near a
// 40-character key), an alphabet and a length. A credential is bounded on
// both sides by any character that cannot belong to it: quotes and brackets
// of any script, emphasis marks, table pipes, tabs, no-break and zero-width
// spaces, sentence punctuation. Every non-ASCII character is such a bound,
// since no credential's alphabet holds one. A vendor's token or an AWS key
// id cut short right before "…" (a shortened title) is still taken once
// most of it is left.
//
// One pass over a line: each detector starts only where its credential can
// start, and the end of a run of an alphabet, once found, is remembered for
// every later start inside the same run, so no byte is read more than a
// bounded number of times. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vorn::credential {

// One credential in a line: where it stands and its kind label.
struct Found {
  size_t at = 0;
  size_t size = 0;
  std::string_view kind;
  // Found by its own shape (a vendor's token, an AWS key id, a JWT), not by
  // the words around it.
  bool by_shape = false;
};

// What earlier lines tell the detectors that read context across lines.
struct LineContext {
  bool aws_before = false;  // the line before speaks of AWS or of a secret
  int after_key_id = 0;     // lines since the last line holding an AWS key id (0: none near)
};

// Appends the credentials of one line (without its line feed), in order and
// not overlapping, and updates the context for the next line.
void scan_line(std::string_view line, LineContext& context, std::vector<Found>& found);

// Whether an AWS access key id stands in the text.
bool has_aws_key_id(std::string_view text);

// The kind of a whole token by its own shape, or none.
std::optional<std::string_view> shape_kind(std::string_view token);

// The label as the table holds it (labels from elsewhere outlive their
// text); "credential" for one the table does not know.
std::string_view known_kind(std::string_view kind);

inline constexpr std::string_view kCredential = "credential";
inline constexpr std::string_view kPrivateKey = "private key";

}  // namespace vorn::credential
