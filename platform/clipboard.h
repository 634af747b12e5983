// The desktop's clipboard as the application writes it, with a count of its
// changes so that a later look can tell whether anything else was copied
// since. A file goes on as its file: URI under "text/uri-list" and
// "x-special/gnome-copied-files" (what file managers and browsers read).
//
// Implementations: the GTK clipboard (shell/clipboard) and a recording double
// (fake_clipboard.h). Both are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces what the clipboard holds with the file at `path` (absolute).
  // True when the clipboard took it; the change is counted before this returns.
  virtual bool put_file(const std::string& path) = 0;
  // Grows by at least one with every change of the clipboard's content,
  // ours and other programs'. Starts at 0.
  virtual int64_t change_count() = 0;
};

// The file: URI of an absolute path, every byte outside the unreserved set
// and "/" percent-encoded ("/tmp/a b.md" gives "file:///tmp/a%20b.md").
std::string file_uri(std::string_view path);

// What the clipboard offers for one file, by target.
inline constexpr std::string_view kUriListTarget = "text/uri-list";
inline constexpr std::string_view kGnomeCopiedFilesTarget = "x-special/gnome-copied-files";
// "text/uri-list": the URI and CR LF, as RFC 2483 writes a list.
std::string uri_list_text(std::string_view path);
// "x-special/gnome-copied-files": "copy", a line feed, the URI.
std::string gnome_copied_files_text(std::string_view path);

}  // namespace vorn::platform
