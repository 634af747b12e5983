// The keys Vorn listens for and presses, as commands of the front end:
// tap_keys (the labels of the double-tap keys, [grab, drop]) and
// carry_into_browser (opens an assistant in the person's browser and, once
// its empty message field has the keyboard focus, pastes a text there).
#pragma once

#include <cstdint>

#include "commands/router/command_table.h"
#include "platform/input/tap_keys.h"

namespace vorn::commands {

// How long carry_into_browser waits for the page, and how often it looks.
inline constexpr int64_t kCarryDeadlineMs = 8000;
inline constexpr int64_t kCarryStepMs = 250;

// The double-tap keys from the settings `tap.grab` and `tap.drop` on a
// connection of its own; the defaults when the index cannot be opened.
platform::TapKeys read_tap_keys(IndexOpener& index);

void register_key_commands(CommandTable& table);

}  // namespace vorn::commands
