// Where the application's own views keep their website data (local storage,
// the engine's cache): a folder of the application's data folder that only
// the person can open, never the engine's default folders named after the
// program, which it makes readable by every local user.
#pragma once

#include <optional>
#include <string>

namespace vorn::shell {

struct WebsiteDataFolders {
  std::string data;   // the website data itself
  std::string cache;  // the engine's cache, inside it
};

// The folders under `folder`, made (0700) when missing and closed to others
// when they already exist. A build before this one let the engine keep the
// views' data in its default folders, `old_data` and `old_cache`: they are
// moved into place once (while the new ones do not exist yet), so that the
// person's settings carry over and nothing of theirs stays readable; one that
// cannot be moved (another file system) is closed to others where it is.
// None when the folder cannot be made.
std::optional<WebsiteDataFolders> prepare_website_data(const std::string& folder,
                                                       const std::optional<std::string>& old_data,
                                                       const std::optional<std::string>& old_cache);

// The engine's default folders for a program name (data home and cache home,
// each with the name): where the views' data went before.
std::optional<std::string> engine_default_data(const std::string& program);
std::optional<std::string> engine_default_cache(const std::string& program);

}  // namespace vorn::shell
