// A handover of one stored conversation, named by its session id: its turns
// from the best source that has them, the person's standing instructions and
// their teammates', composed in the rendering the caller chose; and the same
// handover saved as a new file in the person's Downloads folder. The forms
// without a connection open their own on the caller's thread; the others use
// the caller's (null: the index could not be opened). Thread-safe as far as
// the connection is.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

// The finished handover text, or none when the conversation is found nowhere.
// Without a connection only an agent transcript or a reader on disk can give
// the conversation, and no standing or team instructions are added.
std::optional<std::string> build_handover(Db* db, std::string_view session_id,
                                          std::string_view source, std::string_view resume_point,
                                          std::string_view when, std::string_view project,
                                          bool markdown);

// The same on a connection of its own (none when the index cannot be opened
// and no transcript has the conversation).
std::optional<std::string> build_handover(std::string_view session_id, std::string_view source,
                                          std::string_view resume_point, std::string_view when,
                                          std::string_view project, bool markdown);

struct ExportedHandover {
  std::string path;
  size_t words = 0;  // white-space separated pieces of the handover
};

// Writes the handover (tagged for Claude and Cowork conversations, Markdown
// otherwise) as a new ".md" file in `folder`, named from the title; an
// existing file is never replaced. None when the handover cannot be built or
// the folder is missing or cannot be written (it is never created).
std::optional<ExportedHandover> export_handover(Db* db, const std::string& folder,
                                                std::string_view session_id, std::string_view title,
                                                std::string_view source,
                                                std::string_view resume_point,
                                                std::string_view when, std::string_view project);

// export_handover into the Downloads folder of the current home, on a
// connection of its own; none also when there is no home folder.
std::optional<ExportedHandover> export_to_downloads(std::string_view session_id,
                                                    std::string_view title, std::string_view source,
                                                    std::string_view resume_point,
                                                    std::string_view when,
                                                    std::string_view project);

// The same, saying which of those went wrong, in words for the person: the
// conversation is unknown, there is no home folder, the Downloads folder
// (named) does not exist, is not a folder or is not writable, or no new file
// could be written in it.
std::expected<ExportedHandover, std::string> export_to_downloads_with_reason(
    std::string_view session_id, std::string_view title, std::string_view source,
    std::string_view resume_point, std::string_view when, std::string_view project);

// The file name (without ".md") made from a title through the outbound gate:
// its first 60 characters, letters, digits and blanks kept and everything
// else a hyphen, blanks then hyphens too, no hyphens at either end;
// "vorn-conversation" when nothing is left.
std::string export_base_name(std::string_view title);

}  // namespace vorn
