// Creating a file for the person (a handover in Downloads, a relay script)
// without ever replacing one they already have: the name is taken only when
// nothing exists at it, and a taken name moves on to "base (2).ext",
// "base (3).ext", … Thread-safe; safe against another process creating the
// same name at the same moment (the create itself is exclusive).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Writes `contents` to a new file in `folder` named "{base}{ext}", else
// "{base} ({n}){ext}" for the first free n in 2…999, else "{base} ({ms}){ext}"
// with the current Unix milliseconds. Returns the path, or none when the
// folder is missing, every name is taken or the write fails (a partly written
// file is removed). Never follows a link at the name; the file is 0600.
std::optional<std::string> write_new_file(const std::string& folder, std::string_view base,
                                          std::string_view ext, std::string_view contents);

}  // namespace vorn
