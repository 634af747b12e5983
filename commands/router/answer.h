// The answer to one command call, as the front end's promise receives it:
// resolved with a JSON value, or rejected with a short text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorn::commands {

struct Answer {
  bool resolved = false;
  // Resolved: the value as compact JSON text. Rejected: the sentence itself.
  std::string text;

  static Answer resolve(std::string json_text) { return {true, std::move(json_text)}; }
  static Answer reject(std::string sentence) { return {false, std::move(sentence)}; }
};

// Takes the one answer of a call (see router.h for when and where it runs).
using ReplyFn = std::function<void(Answer)>;

// The shell's rejection of a name outside the catalogue: "Command {name} not found".
std::string command_not_found(std::string_view name);

}  // namespace vorn::commands
