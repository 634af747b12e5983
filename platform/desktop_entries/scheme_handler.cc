/*
 * Keeps the `vorn:` handler entry current. It builds the wanted text and compares it with the file
 * on disk. It writes only when the file is missing, or when the file differs but starts with the
 * marker line. Making the entry the default handler is a separate call that starts xdg-mime.
 */
#include "platform/desktop_entries/scheme_handler.h"

#include <sys/stat.h>

#include "base/files/folders.h"
#include "platform/desktop_entries/desktop_entry.h"
#include "platform/system/quiet_spawn.h"

namespace vorn::platform {
namespace {

constexpr const char* kMarker = "# Written by Vorn; rewritten when the program moves.";

}  // namespace

std::string scheme_handler_entry(const std::string& exe_path) {
  std::string text;
  text += kMarker;
  text += "\n[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vorn\n";
  text += "Comment=Carries your AI conversations from one assistant to the next\n";
  // `%u` is the field code for the one URL handed to the program.
  text += "Exec=" + desktop_exec_argument(exe_path) + " %u\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "StartupWMClass=Vorn\n";
  text += "MimeType=x-scheme-handler/vorn;\n";
  return text;
}

EntryOutcome ensure_scheme_handler_entry(const std::string& applications_dir,
                                         const std::string& exe_path) {
  std::string path = join_path(applications_dir, kSchemeHandlerEntryName);
  std::string wanted = scheme_handler_entry(exe_path);
  struct stat st{};
  // lstat does not follow links, so a symlink of that name fails S_ISREG below and counts as
  // foreign.
  bool exists = lstat(path.c_str(), &st) == 0;
  EntryOutcome outcome = EntryOutcome::kWritten;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return EntryOutcome::kForeign;
    std::optional<std::string> current = read_desktop_entry(path);
    if (!current) return EntryOutcome::kFailed;
    if (*current == wanted) return EntryOutcome::kPresent;
    // Only the first line is checked: a file starting with the marker but naming another path is
    // rewritten as kUpdated.
    if (current->rfind(kMarker, 0) != 0) return EntryOutcome::kForeign;
    outcome = EntryOutcome::kUpdated;
  }
  if (!make_dirs(applications_dir, 0700)) return EntryOutcome::kFailed;
  if (!write_desktop_entry(applications_dir, path, wanted)) return EntryOutcome::kFailed;
  return outcome;
}

std::optional<std::string> applications_dir() {
  std::optional<std::string> data = data_home_dir();
  if (!data) return std::nullopt;
  return join_path(*data, "applications");
}

bool choose_scheme_handler_default() {
  // True means xdg-mime started; whether it changed the default is not awaited.
  return spawn_detached({"xdg-mime", "default", kSchemeHandlerEntryName, "x-scheme-handler/vorn"});
}

}  // namespace vorn::platform
