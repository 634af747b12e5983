/*
 * Each reader opens its own index connection per call and reads one team setting through it.
 */
#include "commands/team/current_team.h"

#include "index/team_settings.h"

namespace vorn::commands {

std::optional<std::string> current_team_folder(const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return db ? team_folder(*db) : std::nullopt;
}

std::string current_display_name(const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  return db ? display_name(*db) : "Me";
}

}  // namespace vorn::commands
