// Pages read in the in-app assistant window: the page script sends the
// conversation on the page as a `Conversation` record, and store_live_page
// merges it into the index under a session id made from the page's address.
//
// The page text is blocks separated by one blank line; each block is a role,
// a colon, a line break and that turn's text ("You:\nhello"). A reply that
// itself holds a blank line arrives as several blocks; a block whose first
// line ends in a colon reads as a turn with that line as its role.
//
// Whether a page may be delivered at all (only from the assistant window,
// only for the assistant whose host it shows) is the window's business;
// here a page never lands on a conversation of another source. Each store
// uses its own connection and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"
#include "index/sessions.h"

namespace vorn {

struct Conversation {
  std::string source;  // the assistant the window was opened on
  std::string title;   // the page's document title
  std::string url;     // the page's address
  std::string text;    // the page text
};

// The event payload: a JSON object whose "source", "title", "url" and "text"
// are all texts; none otherwise.
std::optional<Conversation> parse_conversation(std::string_view payload);

// One block of the page text as a turn: the role is everything before the
// first ":\n" (as it stands), the body everything after; none without ":\n"
// or with a blank body.
std::optional<Turn> split_paragraphs(std::string_view block);

enum class LivePageResult {
  kStored,       // merged (possibly changing nothing) and the session row written, together
  kNoTurns,      // no block gave a turn
  kNoId,         // the address gives an empty session id
  kOtherSource,  // the id belongs to a conversation of another source
  kFailed,       // the index refused the merge or the row
};

// Merges the page's turns into the session (fingerprint "live:{text bytes}")
// and writes the session row: the page's source as source and project, the
// title before " - ", the time of storing as end time, the stored number of
// turns. One transaction: the merge and the row are stored together or not
// at all.
LivePageResult store_live_page(Db& db, const Conversation& page);

// The same on a connection of its own; failures end the store silently.
void store_live_page(const Conversation& page);

}  // namespace vorn
