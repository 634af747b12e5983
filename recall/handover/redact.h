// Secret redaction: every handover leaves the application (a file, the
// clipboard, another company's assistant), so credentials that appear in it are
// replaced by "[redacted: <kind>]" and a one-line note at the top says how many
// of each kind were removed. Detection is textual, line by line and token by
// token: PEM private-key blocks, secret-sounding assignments (NAME=value,
// name: value, `export NAME=value`, and NAME=value inside a single token), and
// tokens shaped like a known vendor's credential, an AWS access key id or a
// JSON Web Token. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The text with secrets replaced; when anything was replaced the note is put
// in front ("<redactions>…</redactions>\n" tagged, an italic line in Markdown).
// Carriage returns before line feeds are dropped; a text that did not end with
// a line feed does not gain one.
std::string redact_secrets(std::string_view text, bool markdown);

// The kind label of a single token ("anthropic key", "github token", "jwt",
// "aws access key", ...), or none when it does not have a credential's shape.
std::optional<std::string_view> classify_secret_token(std::string_view token);

// The slice without leading and trailing quotes, brackets, braces, backticks,
// backslashes, commas and semicolons.
std::string_view strip_wrapping(std::string_view text);

}  // namespace vorn
