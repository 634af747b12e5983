// Fetching the browser extension for the person: the archive
// "/vorn-extension.zip" of the web origin is downloaded as
// "vorn-extension.zip" in the Downloads folder (taking the place of an
// earlier one, whole or not at all), unpacked into a fresh folder beside
// "vorn-extension", and only when all of that worked does the new folder
// take the place of the earlier one, which is then removed with everything
// in it. The archive is deleted and the folder shown in the file manager. A
// failed download writes nothing and leaves the earlier folder as it was; a
// bad archive leaves that folder too, and stays in Downloads as the one
// "vorn-extension.zip", however many tries there were.
#pragma once

#include <expected>
#include <string>

#include "commands/ports/command_context.h"

namespace vorn::commands {

// The folder's path, or the sentence for the person.
std::expected<std::string, std::string> download_extension(const CommandContext& context);

}  // namespace vorn::commands
