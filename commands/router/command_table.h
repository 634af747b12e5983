// The bodies of the commands this build carries, by catalogue entry. Each
// group of commands (settings, counters, …) exposes one function that adds its
// bodies here (commands/command_groups.h lists the groups); the shell adds its
// synchronous ones the same way. A command without a body answers its
// catalogue fallback. The table is filled once, before the router is made,
// and never changes afterwards.
//
// A body is a plain function of the decoded arguments and the context. It
// returns its result as JSON (records as ordered_json, fields in the order
// they are documented) or one short sentence for the person, which rejects
// the call. A body that throws is treated as having failed unexpectedly: the
// call gets the fallback.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_util.h"
#include "commands/ports/command_context.h"
#include "commands/router/catalogue.h"
#include "commands/router/command_args.h"

namespace vorn::commands {

using BodyResult = std::expected<ordered_json, std::string>;
using CommandBody =
    std::function<BodyResult(const CommandArgs& args, const CommandContext& context)>;

class CommandTable {
 public:
  explicit CommandTable(const Catalogue& catalogue = builtin_catalogue());

  // Adds the body of a catalogue command. A name outside the catalogue, an
  // empty body or a second body for one command is refused and noted in
  // problems() (a test keeps that list empty).
  bool add(std::string_view name, CommandBody body);

  // The body for an entry of this table's catalogue; null when none is built.
  const CommandBody* body(const CommandEntry& entry) const;
  bool has(std::string_view name) const;
  const Catalogue& catalogue() const { return *catalogue_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  const Catalogue* catalogue_;
  std::vector<CommandBody> bodies_;  // by entry index; empty when not built
  std::vector<std::string> problems_;
};

}  // namespace vorn::commands
