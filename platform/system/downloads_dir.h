// Where files made for the person go: their Downloads folder as the desktop
// names it. The XDG user-dirs file (`user-dirs.dirs` in the config home) may
// move it, localise its name or point it elsewhere; without a usable entry it
// is "Downloads" in the home folder. Nothing here creates the folder, and
// nothing but a regular file (or a link to one) is read as the user-dirs
// file, its first 64 KiB at most, so the look-up never blocks.
// Thread-safe (reads one file; no shared state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// The XDG_DOWNLOAD_DIR entry of a user-dirs.dirs text: a double-quoted value
// that is "$HOME", "$HOME/…" or an absolute path (backslash escapes honoured).
// None when the entry is missing, malformed or relative.
std::optional<std::string> parse_user_dirs_download(std::string_view user_dirs,
                                                    std::string_view home);

// The Downloads folder for a home folder and a config home (the folder that
// holds user-dirs.dirs): the file's entry when usable, else home/Downloads.
// An entry naming a folder that does not exist gives way to home/Downloads
// when that one exists.
std::string downloads_dir(const std::string& home, const std::string& config_home);

}  // namespace vorn::platform
