// The places on this computer where a team folder can live: folders a cloud
// drive keeps in sync, found by fixed names in the home folder. Only these
// fixed paths are looked at (and one short listing), because the list is
// made on the window's own thread, where a hung network mount must not be
// walked. Thread-safe (no shared state).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::commands {

struct CloudFolder {
  std::string label;  // shown to the person
  std::string path;   // an existing folder
};

// In this order, each when it is a folder (links followed):
// "Library/Mobile Documents/com~apple~CloudDocs" ("iCloud Drive"), "Dropbox",
// the folders among the first 6 entries of "Library/CloudStorage" (labelled by
// their name up to the first '-'), then the folders the Linux sync clients
// make: "Nextcloud", "ownCloud", "OneDrive", "pCloudDrive" ("pCloud Drive").
// Empty without a home folder.
std::vector<CloudFolder> cloud_folder_candidates(const std::optional<std::string>& home);

}  // namespace vorn::commands
