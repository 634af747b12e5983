// Reading a call's arguments. The argument object comes from a web page and
// is untrusted: each key the command declares is looked up by its exact
// camelCase name, in the catalogue's order, and converted to its type; keys
// the command does not declare are ignored; an argument "object" that is not
// an object has no keys. The first key that fails rejects the call with
//   invalid args `{key}` for command `{name}`: {reason}
// where the reason is "command {name} missing required key {key}" for an
// absent key, or the JSON reader's account of the mismatch ("invalid type:
// string \"yes\", expected a boolean"; a negative count is "invalid value:
// integer `-1`, expected u64"). Pure and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "commands/router/catalogue.h"

namespace vorn::commands {

// The decoded arguments of one call. The router has checked each declared
// key's presence and type before a body sees them, so a body reads its keys
// without checks. Reading a key the command does not declare, or as another
// type, is a mistake in the body and gives the empty value ("", none, false, 0).
class CommandArgs {
 public:
  const std::string& string(std::string_view key) const;
  std::optional<std::string_view> optional_string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  uint64_t count(std::string_view key) const;
  double number(std::string_view key) const;

 private:
  friend std::expected<CommandArgs, std::string> decode_args(const CommandEntry&, json&);
  struct Value {
    std::string_view key;  // the catalogue's key (the catalogue outlives the call)
    ArgType type;
    bool present = false;  // an optional string with a value
    std::string text;
    bool flag = false;
    uint64_t count = 0;
    double number = 0;
  };
  const Value* find(std::string_view key, ArgType type) const;
  std::vector<Value> values_;
};

// Decodes `args` for the command. Strings are moved out of `args`, so a large
// text is not copied.
std::expected<CommandArgs, std::string> decode_args(const CommandEntry& entry, json& args);

}  // namespace vorn::commands
