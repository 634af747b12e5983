// Turns written by a machine rather than a person: injected reminders, command
// echoes, continuation summaries, and the openings of texts Vorn itself puts
// into other assistants' conversations (memories, handovers, standing
// instructions, recalls). Such turns are never embedded, never become search
// hits and are never recalled, so Vorn's own output is not fed back as if the
// person had said it. Pure and thread-safe.
#pragma once

#include <array>
#include <string_view>

namespace vorn {

inline constexpr std::array<std::string_view, 15> machine_text_markers = {
    "<system-reminder>",
    "<command-name>",
    "<command-message>",
    "<local-command-stdout>",
    "<task-notification>",
    "Base directory for this skill:",
    "Contents of /",
    "This session is being continued from a previous conversation",
    "DO NOT respond to these messages or otherwise consider them",
    "# What I am working on",
    "A complete record of a conversation that happened somewhere else",
    "A record of a conversation that happened somewhere else",
    "Do not summarise it back to them",
    "Standing instructions this person has given assistants before",
    "Vorn recalled this from the person's own past conversations with assistants",
};

// True when the text contains any marker (plain, case-sensitive).
bool is_machine_text(std::string_view text);

}  // namespace vorn
