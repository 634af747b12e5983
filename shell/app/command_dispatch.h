// The seam between the pages' command bridge and whatever answers commands
// (the command router). The bridge hands over each call the page makes; the
// dispatcher runs it and invokes the reply exactly once, on any thread (the
// bridge carries the answer back to the page on the main thread).
//
// call() returns false for a name it does not know; the reply is then never
// invoked and the bridge rejects the call with "Command {name} not found".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorn::shell {

struct CommandAnswer {
  bool resolved = false;
  // Resolved: the value as JSON text. Rejected: the sentence for the person.
  std::string text;
};

using CommandReply = std::function<void(CommandAnswer)>;

class CommandDispatch {
 public:
  virtual ~CommandDispatch() = default;
  virtual bool call(std::string_view name, std::string args_json, CommandReply reply) = 0;
};

// Knows no command at all: every call is rejected as not found.
class NoCommands : public CommandDispatch {
 public:
  bool call(std::string_view, std::string, CommandReply) override { return false; }
};

}  // namespace vorn::shell
