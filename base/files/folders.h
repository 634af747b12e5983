// Where things live on disk. On Linux the places macOS keeps under
// "Library/Application Support" are split the XDG way: other programs'
// state (Cursor, VS Code, Claude desktop) under the config home, and
// Vorn's own data folder under the data home.
// Thread-safe (reads the environment only).
#pragma once

#include <optional>
#include <string>

namespace vorn {

// $HOME; when unset, $USERPROFILE; none when the chosen value is empty
// (an empty HOME gives none without trying USERPROFILE).
std::optional<std::string> home_dir();

// Where other programs keep their application state: $XDG_CONFIG_HOME when it
// is an absolute path, else home_dir()/.config.
std::optional<std::string> app_support_dir();

// $XDG_DATA_HOME when absolute, else home_dir()/.local/share.
std::optional<std::string> data_home_dir();

// $XDG_CACHE_HOME when absolute, else home_dir()/.cache.
std::optional<std::string> cache_home_dir();

// Vorn's own data folder: data_home_dir()/app.vorn.desktop (not created here).
std::optional<std::string> data_dir();

// Creates a folder and its missing parents with the given mode; an existing
// folder is fine. False when it cannot be made or is not a folder.
bool make_dirs(const std::string& path, unsigned mode);

// Whether the path (links followed) is a folder, or a regular file.
bool is_folder(const std::string& path);
bool is_regular_file(const std::string& path);

// Joins two path pieces with exactly one '/'.
std::string join_path(const std::string& a, const std::string& b);

}  // namespace vorn
