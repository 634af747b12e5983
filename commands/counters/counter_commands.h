// Usage counters, the local half: the switch (`counting`, `set_counting`),
// the list of what is counted (`counted_events`), the two events the
// onboarding pages record (`count_setup_step`, `count_ready`), and
// record_event for command bodies that count what they did. Nothing is
// counted until the person switches counting on; switching it off empties the
// queue. Events are the closed set of index/usage_counts.h. Sending the queue
// is not done here. No failure here ever reaches the person.
#pragma once

#include "commands/router/command_table.h"
#include "index/usage_counts.h"

namespace vorn::commands {

// Counts the event on a connection of its own (nothing when the index cannot
// be opened or counting is off).
void record_event(const CommandContext& context, const UsageEvent& event);

void register_counter_commands(CommandTable& table);

}  // namespace vorn::commands
