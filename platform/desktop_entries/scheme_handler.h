// Making the desktop hand `vorn:` addresses (the browser's sign-in return,
// "vorn://auth…") to this program: a desktop entry with
// MimeType=x-scheme-handler/vorn in the person's applications folder
// ($XDG_DATA_HOME/applications). Written at the application's first start (or
// by the set-up); rewritten when the program has moved, but only while it is
// still the entry Vorn wrote (a first line of its own marks it). Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vorn::platform {

inline constexpr const char* kSchemeHandlerEntryName = "app.vorn.desktop.desktop";

// The entry's text for the program at `exe_path`.
std::string scheme_handler_entry(const std::string& exe_path);

enum class EntryOutcome {
  kWritten,  // there was none: written
  kUpdated,  // ours, for another program path: rewritten
  kPresent,  // ours and current: left alone
  kForeign,  // a file of that name that Vorn did not write: left alone
  kFailed,   // the folder or the file could not be written
};

// Writes the entry into `applications_dir` (made 0700 when missing) as
// described above, whole through a temporary file and a rename.
EntryOutcome ensure_scheme_handler_entry(const std::string& applications_dir,
                                         const std::string& exe_path);

// $XDG_DATA_HOME/applications (default ~/.local/share/applications).
std::optional<std::string> applications_dir();

// Asks the desktop to make the entry the default handler of `vorn:` through
// `xdg-mime default`, without waiting. False when xdg-mime could not be started.
bool choose_scheme_handler_default();

}  // namespace vorn::platform
