/*
 * Checks the lookups and the in-text substitution against the table built into the program, so a
 * change to that table shows up here.
 */
#include "platform/wording/os_words.h"

#include <gtest/gtest.h>

namespace vorn::platform {
namespace {

TEST(OsWords, KeysAndPlacesFromTheSharedTable) {
  struct Case {
    const char* mac;
    const char* linux_text;
  };
  // The escapes spell the macOS symbols, for example ⌘⇧K. The same ⌘ gives Super in one entry and
  // Ctrl in ⌘V, so each combination has to be looked up whole.
  for (const Case& c : {Case{"\u2318\u21e7K", "Super+Shift+K"}, Case{"\u2318\u21e7J", "Super+Shift+J"},
                        Case{"\u2318\u2325K", "Super+Alt+K"}, Case{"\u2303\u21e7K", "Ctrl+Shift+K"},
                        Case{"\u2318V", "Ctrl+V"}, Case{"right \u2318", "right Super"},
                        Case{"right \u2325", "right Alt"}, Case{"fn", "fn"}}) {
    EXPECT_EQ(key_label(c.mac), c.linux_text) << c.mac;
  }
  EXPECT_EQ(key_label("Super+Shift+K"), "Super+Shift+K") << "a Linux label passes as it is";
  EXPECT_EQ(place_name("this Mac"), "your computer");
  EXPECT_EQ(place_name("Finder"), "the file manager");
  // An unknown place passes through as written.
  EXPECT_EQ(place_name("the Dock"), "the Dock");
}

TEST(OsWords, SystemTextsSayTheLinuxKeys) {
  struct Case {
    const char* text;
    const char* shown;
  };
  for (const Case& c : {
           Case{"Press \u2318\u21e7K to pick one.", "Press Super+Shift+K to pick one."},
           Case{"Press \u2318V to attach it wherever you are.", "Press Ctrl+V to attach it wherever you are."},
           // The longest key wins: "right ⌘" whole, not "right " and "⌘".
           Case{"double-tap right \u2318", "double-tap right Super"},
           Case{"Hold \u2318 and \u2325", "Hold Super and Alt"},
           Case{"Open System Settings on this Mac", "Open the desktop's settings on your computer"},
           Case{"Nothing to grab yet", "Nothing to grab yet"},
           Case{"", ""},
       }) {
    // Text between table entries is copied byte for byte, so a line with no entry and the empty
    // text come back unchanged.
    EXPECT_EQ(linux_wording(c.text), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace vorn::platform
