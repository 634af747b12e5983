// The desktop's clipboard as the application writes it, with a count of its
// changes so that a later look can tell whether anything else was copied
// since. A file goes on as its file: URI under "text/uri-list" and
// "x-special/gnome-copied-files" (what file managers and browsers read).
//
// A paste lends the clipboard: what it holds is read whole (every form its
// owner offers), a text put there for the paste keys, and the saved forms put
// back once the receiving program has fetched the text. Other programs fetch
// it too (a clipboard manager copies every new text the moment it appears),
// so fetches are counted by the program that made them.
//
// Implementations: the GTK clipboard (shell/clipboard) and a recording double
// (fake_clipboard.h). Both are thread-safe. `contents` and `put_contents`
// wait for the clipboard's owner, which may be the application itself: never
// call them on the thread that runs the desktop's main loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

// One form the clipboard offers its data in: a target ("text/uri-list",
// "UTF8_STRING", "image/png"), the bytes its owner gives for it, and the type
// the owner labelled them with (empty: the target's own name; "TEXT" may
// come as "UTF8_STRING" or "COMPOUND_TEXT").
struct ClipboardItem {
  std::string target;
  std::string data;
  std::string type;
  bool operator==(const ClipboardItem&) const = default;
};

// Everything the clipboard held; empty when it held nothing.
using ClipboardContents = std::vector<ClipboardItem>;

// A program on the display, as the clipboard tells who fetched from it and
// the key sender tells who holds the keyboard focus. On X11 a connection to
// the server: the base of the resource ids it makes its windows with, which
// every window it made (the focused one, the one it fetches with) shares.
using ClientId = uint64_t;

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces what the clipboard holds with the file at `path` (absolute).
  // True when the clipboard took it; the change is counted before this returns.
  virtual bool put_file(const std::string& path) = 0;
  // Grows by at least one with every change of the clipboard's content,
  // ours and other programs'. Starts at 0.
  virtual int64_t change_count() = 0;
  // Replaces what the clipboard holds with a text (in every text form).
  // True when the clipboard took it; counted like put_file.
  virtual bool put_text(std::string_view text) = 0;
  // Every form the clipboard's owner offers, as it gives them: the selection
  // protocol's own targets and the forms the owner refuses are left out, and
  // so is what does not come within the wait or is too large to keep. Empty
  // when nothing is on the clipboard.
  virtual ClipboardContents contents() = 0;
  // Puts saved contents back, every form as it was; empty contents leave the
  // clipboard empty. True when the clipboard took them; counted like put_file.
  virtual bool put_contents(const ClipboardContents& contents) = 0;
  // How many times the program `client` has fetched the text the last
  // put_text put there: a paste is fetched only when the receiving program
  // asks for it, which a busy one does late, and what other programs fetch
  // meanwhile (a clipboard manager) is no paste. 0 once anything else is put
  // there.
  virtual int64_t text_fetches_by(ClientId client) = 0;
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
