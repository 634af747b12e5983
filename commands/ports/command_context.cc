#include "commands/ports/command_context.h"

#include "base/files/folders.h"
#include "platform/system/downloads_dir.h"
#include "platform/system/executable.h"

namespace vorn::commands {

CommandPaths paths_from_environment() {
  CommandPaths paths;
  paths.home = home_dir();
  paths.app_support = app_support_dir();
  paths.data = data_dir();
  if (paths.home && paths.app_support)
    paths.downloads = platform::downloads_dir(*paths.home, *paths.app_support);
  paths.programs = platform::executable_dir();
  return paths;
}

}  // namespace vorn::commands
