// Reading commands never create a home: they open the index only when it is
// already there, and never make the HOME folder, Vorn's data folder or an
// index file (opening the index the usual way creates all three).
#pragma once

#include <expected>
#include <string>

#include "base/sqlite/sqlite_db.h"

namespace vorn::dev {

// The existing index under the current HOME, or a text saying what is missing.
std::expected<Db, std::string> open_existing_index();

// Nothing, or a text saying that the current HOME folder does not exist.
std::expected<void, std::string> home_folder_exists();

}  // namespace vorn::dev
