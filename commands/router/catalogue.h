// The command catalogue: every command the front end can invoke, fixed when
// the program is built. The list is commands/catalogue.json, carried in the
// program as text and read once; the front end reads the same file, so it
// stays the single list. Each entry says how a call runs (at once on the
// delivering thread, or on a worker pool), which argument keys are read in
// which order and as which type, and what answers the call when no body is
// built for it or its body fails unexpectedly.
// A Catalogue never changes once read; builtin_catalogue() is thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn::commands {

enum class CommandKind {
  kSync,   // "S": runs inside the call, on the thread that delivered it
  kAsync,  // "A": runs on a worker pool; the call returns at once
};

enum class ArgType {
  kString,          // a JSON string; required
  kOptionalString,  // a JSON string, null or absent (no value)
  kBoolean,         // true or false; required
  kCount,           // a JSON integer from 0 to 2^64-1; required
  kNumber,          // any JSON number, read as a double; required
};

enum class CommandPool {
  kQuick,  // ordinary bodies: the index, files
  kLong,   // bodies that may wait for seconds (network, another window)
};

struct ArgDecl {
  std::string key;  // camelCase, matched exactly
  ArgType type;
};

struct CommandEntry {
  size_t index = 0;  // position in the catalogue
  std::string name;
  CommandKind kind = CommandKind::kAsync;
  std::vector<ArgDecl> args;  // in the order they are read
  // The answer when no body is built or the body fails: a rejection with
  // fallback_error when it has one, else a resolution with fallback_json.
  std::string fallback_json;
  std::optional<std::string> fallback_error;
  CommandPool pool = CommandPool::kQuick;
  bool built = false;  // whether this build registers a body (checked by a test)
};

class Catalogue {
 public:
  // Reads the catalogue file's text; the error names what is wrong and where.
  static std::expected<Catalogue, std::string> parse(std::string_view text);

  const std::vector<CommandEntry>& entries() const { return entries_; }
  // The entry whose name equals `name` byte for byte over its whole length
  // (case matters, nothing trimmed); null for any other name.
  const CommandEntry* find(std::string_view name) const;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<CommandEntry> entries_;
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> by_name_;
};

// The catalogue carried in the program. Should the carried text not read (a
// test guards against it), this is an empty catalogue: every name is unknown.
const Catalogue& builtin_catalogue();
// The carried text itself.
std::string_view builtin_catalogue_text();

}  // namespace vorn::commands
