#include "commands/memory/memory_commands.h"

#include "commands/router/index_reading.h"
#include "index/usage_counts.h"
#include "recall/handover/outbound_memory.h"
#include "recall/memory/project_memory.h"

namespace vorn::commands {

namespace {

BodyResult project_memory(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return nullptr;
  FailureWatch watch;
  std::optional<ProjectMemory> memory = collect_project_memory(*db, args.string("path"));
  if (watch.failed()) return std::unexpected(index_read_failure(*watch.first()));
  if (!memory) return nullptr;
  return project_memory_json(*memory);
}

BodyResult memory_text(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return nullptr;
  std::optional<ProjectMemory> memory = collect_project_memory(*db, args.string("path"));
  if (!memory) return nullptr;
  std::string text = outbound_project_memory(*memory);
  count_event(*db, UsageEvent::memory_taken(false));
  return text;
}

BodyResult memory_into(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<std::string> text;
  {
    std::optional<Db> db = ctx.index->open();
    std::optional<ProjectMemory> memory;
    if (db) memory = collect_project_memory(*db, args.string("path"));
    if (memory) text = outbound_project_memory(*memory);
  }
  if (!text) return std::unexpected(std::string("Vorn has nothing on that project yet."));
  std::expected<void, std::string> carried =
      ctx.shell->carry_into_assistant_window(args.string("assistant"), *text);
  if (!carried) return std::unexpected(std::move(carried.error()));
  return nullptr;
}

}  // namespace

void register_memory_commands(CommandTable& table) {
  table.add("project_memory", project_memory);
  table.add("memory_text", memory_text);
  table.add("memory_into", memory_into);
}

}  // namespace vorn::commands
