/*
 * Builds the list of cloud-synced folders a team folder may live in, looking only at fixed paths
 * under the home folder plus the first few entries of Library/CloudStorage. Each candidate is
 * added only when is_folder accepts it, so the order of the checks is the order of the result.
 * Nothing is shared between calls.
 */
#include "commands/team/cloud_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "base/files/folders.h"

namespace vorn::commands {

namespace {

// How many entries of the cloud-storage folder are looked at.
constexpr size_t kCloudStorageEntries = 6;

struct FixedFolder {
  const char* under_home;
  const char* label;
};

// Where Linux sync clients keep their folder by default.
constexpr FixedFolder kLinuxSyncFolders[] = {
    {"Nextcloud", "Nextcloud"},
    {"ownCloud", "ownCloud"},
    {"OneDrive", "OneDrive"},
    {"pCloudDrive", "pCloud Drive"},
};

}  // namespace

std::vector<CloudFolder> cloud_folder_candidates(const std::optional<std::string>& home) {
  std::vector<CloudFolder> out;
  // No home, or an empty one, gives an empty list before any filesystem call is made.
  if (!home || home->empty()) return out;
  auto add_if_folder = [&](const std::string& path, std::string label) {
    if (is_folder(path)) out.push_back(CloudFolder{std::move(label), path});
  };
  add_if_folder(join_path(*home, "Library/Mobile Documents/com~apple~CloudDocs"), "iCloud Drive");
  add_if_folder(join_path(*home, "Dropbox"), "Dropbox");

  std::string storage = join_path(*home, "Library/CloudStorage");
  // Only the first 6 entries other than "." and ".." are counted, whether or not they turn out to
  // be folders. An entry named "Sync-Home" is labelled "Sync", and a name with no '-' keeps its
  // whole name.
  if (std::unique_ptr<DIR, int (*)(DIR*)> dir{opendir(storage.c_str()), closedir}) {
    size_t taken = 0;
    while (taken < kCloudStorageEntries) {
      dirent* e = readdir(dir.get());
      if (!e) break;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      taken++;
      add_if_folder(join_path(storage, std::string(name)),
                    std::string(name.substr(0, name.find('-'))));
    }
  }

  for (const FixedFolder& f : kLinuxSyncFolders)
    add_if_folder(join_path(*home, f.under_home), f.label);
  return out;
}

}  // namespace vorn::commands
