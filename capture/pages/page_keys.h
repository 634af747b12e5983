// Keys of conversations read off pages (the in-app assistant window and
// accessibility capture): the session id made from a page's address or key,
// and the title stored for a page. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The key with every character removed except ASCII letters, digits and "-"
// (so the id of a web page begins with the letters of its scheme and host).
// Empty when nothing remains.
std::string page_session_id(std::string_view key);

// The part of a page title before its first " - " (the site's name usually
// follows), trimmed of white space.
std::string page_title(std::string_view title);

}  // namespace vorn
