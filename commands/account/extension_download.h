// Fetching the browser extension for the person: the archive
// "/vorn-extension.zip" of the web origin is downloaded into a new file of
// the Downloads folder (never over a file already there), unpacked into a
// fresh folder beside "vorn-extension", and only when all of that worked does
// the new folder take the place of the earlier one, which is then removed
// with everything in it. The archive is deleted and the folder shown in the
// file manager. A failed download or a bad archive leaves the earlier folder
// as it was; a bad archive stays in Downloads.
#pragma once

#include <expected>
#include <string>

#include "commands/ports/command_context.h"

namespace vorn::commands {

// The folder's path, or the sentence for the person.
std::expected<std::string, std::string> download_extension(const CommandContext& context);

}  // namespace vorn::commands
