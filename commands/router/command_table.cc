/*
 * Maps catalogue entries to bodies by entry index. add records each refusal in problems_ instead
 * of throwing, and body and has look the index up.
 */
#include "commands/router/command_table.h"

namespace vorn::commands {

// bodies_ starts with one empty slot per catalogue entry, so add and body index it directly.
CommandTable::CommandTable(const Catalogue& catalogue)
    : catalogue_(&catalogue), bodies_(catalogue.entries().size()) {}

bool CommandTable::add(std::string_view name, CommandBody body) {
  const CommandEntry* entry = catalogue_->find(name);
  if (!entry) {
    problems_.push_back("no command named " + std::string(name));
    return false;
  }
  if (!body) {
    problems_.push_back(std::string(name) + ": an empty body");
    return false;
  }
  if (bodies_[entry->index]) {
    problems_.push_back(std::string(name) + ": a second body");
    return false;
  }
  bodies_[entry->index] = std::move(body);
  return true;
}

const CommandBody* CommandTable::body(const CommandEntry& entry) const {
  // The bounds check returns null for an index past this table's entries.
  if (entry.index >= bodies_.size() || !bodies_[entry.index]) return nullptr;
  return &bodies_[entry.index];
}

bool CommandTable::has(std::string_view name) const {
  const CommandEntry* entry = catalogue_->find(name);
  return entry && body(*entry);
}

}  // namespace vorn::commands
