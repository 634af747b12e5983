/*
 * Keeps a desktop entry that registers the program as the handler for vorn: URLs.
 * scheme_handler_entry builds the text, with the executable escaped for the Exec key.
 * ensure_scheme_handler_entry compares that text with the file on disk and replaces only files
 * that begin with kMarker, writing through a temporary file that is renamed over the entry.
 * choose_scheme_handler_default asks xdg-mime to make the entry the default handler.
 */
#include "platform/scheme_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/folders.h"
#include "platform/xdg_url_opener.h"

namespace vorn::platform {
namespace {

// This is the first line of every entry written here. A file at the entry's path without it counts
// as someone else's and is left alone.
constexpr const char* kMarker = "# Written by Vorn; rewritten when the program moves.";

// A desktop entry's Exec argument: quoted when it holds anything but plain
// characters, with the reserved characters escaped; '%' doubled.
std::string exec_argument(const std::string& path) {
  bool plain = true;
  for (char c : path) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
          c == '_' || c == '+')) {
      plain = false;
    }
  }
  std::string out;
  // For example, /usr/bin/vorn is returned unchanged, while /opt/My App/vorn contains a blank, so
  // it comes back wrapped in double quotes.
  if (plain) return path;
  out += '"';
  for (char c : path) {
    // The string escape of the file applies first, so one backslash of the
    // quoting rule is written as two, and a literal backslash as four.
    if (c == '\\') {
      out += "\\\\\\\\";
      continue;
    }
    // A $ is written as \\$ in the file; the string escape turns that into \$, which the quoting
    // rule then reads as a plain $.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_whole(const std::string& dir, const std::string& path, const std::string& text) {
  std::string tmp = dir + "/.vorn-entry-XXXXXX";
  // The temporary file is made in the destination folder, so the rename stays on one filesystem
  // and replaces the entry in a single step. A reader therefore never sees a half-written entry.
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // fsync and close run even after a failed write, so the descriptor is always closed, and a
  // failure in either of them also cancels the rename.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::string scheme_handler_entry(const std::string& exe_path) {
  std::string text;
  text += kMarker;
  text += "\n[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Vorn\n";
  text += "Comment=Carries your AI conversations from one assistant to the next\n";
  text += "Exec=" + exec_argument(exe_path) + " %u\n";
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
  bool exists = lstat(path.c_str(), &st) == 0;
  EntryOutcome outcome = EntryOutcome::kWritten;
  if (exists) {
    // lstat is used, so a symlink at the path is reported as foreign and is not followed.
    if (!S_ISREG(st.st_mode)) return EntryOutcome::kForeign;
    std::optional<std::string> current = read_whole(path);
    if (!current) return EntryOutcome::kFailed;
    if (*current == wanted) return EntryOutcome::kPresent;
    if (current->rfind(kMarker, 0) != 0) return EntryOutcome::kForeign;
    outcome = EntryOutcome::kUpdated;
  }
  if (!make_dirs(applications_dir, 0700)) return EntryOutcome::kFailed;
  if (!write_whole(applications_dir, path, wanted)) return EntryOutcome::kFailed;
  return outcome;
}

std::optional<std::string> applications_dir() {
  std::optional<std::string> data = data_home_dir();
  if (!data) return std::nullopt;
  return join_path(*data, "applications");
}

bool choose_scheme_handler_default() {
  return spawn_detached({"xdg-mime", "default", kSchemeHandlerEntryName, "x-scheme-handler/vorn"});
}

}  // namespace vorn::platform
