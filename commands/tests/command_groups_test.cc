// The whole table as the application builds it, against the catalogue file:
// every group's bodies belong to catalogue commands, no command gets two,
// and the file's `built` marks say exactly which commands have a body.
#include "commands/command_groups.h"

#include <gtest/gtest.h>

namespace vorn::commands {
namespace {

TEST(CommandGroups, BuiltMarksMatchTheRegisteredBodies) {
  CommandTable table;
  register_command_groups(table);
  EXPECT_TRUE(table.problems().empty()) << ::testing::PrintToString(table.problems());
  ASSERT_EQ(table.catalogue().entries().size(), 82u);
  for (const CommandEntry& e : table.catalogue().entries()) {
    // Most synchronous commands are the shell's (window work): it adds them
    // to the same table and checks their marks the same way. Those that need
    // no window (the team folder's options) come with their group.
    if (e.kind == CommandKind::kSync && !table.has(e.name)) continue;
    EXPECT_EQ(table.has(e.name), e.built) << e.name << ": the catalogue says built " << e.built;
  }
}

TEST(CommandGroups, RegisteringTwiceIsNoted) {
  CommandTable table;
  register_command_groups(table);
  EXPECT_TRUE(table.problems().empty());
  register_command_groups(table);
  ASSERT_FALSE(table.problems().empty());
  EXPECT_EQ(table.problems().front(), "extension_status: a second body");
  EXPECT_FALSE(
      table.add("no_such_command",
                [](const CommandArgs&, const CommandContext&) -> BodyResult { return nullptr; }));
  EXPECT_EQ(table.problems().back(), "no command named no_such_command");
}

}  // namespace
}  // namespace vorn::commands
