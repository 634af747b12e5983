// A handover of one stored conversation, named by its session id: its turns
// from the best source that has them, the person's standing instructions and
// their teammates', composed in the rendering the caller chose; and the same
// handover saved as a new file in the person's Downloads folder. Each call
// opens its own index connection on the caller's thread; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The finished handover text, or none when the conversation is found nowhere
// (or the index cannot be opened).
std::optional<std::string> build_handover(std::string_view session_id, std::string_view source,
                                          std::string_view resume_point, std::string_view when,
                                          std::string_view project, bool markdown);

struct ExportedHandover {
  std::string path;
  size_t words = 0;  // white-space separated pieces of the handover
};

// Writes the handover (tagged for Claude and Cowork conversations, Markdown
// otherwise) as a new ".md" file in the Downloads folder, named from the
// title; an existing file is never replaced. None when the handover cannot be
// built, there is no home folder, or the Downloads folder is missing or
// cannot be written (it is never created).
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

// The file name (without ".md") made from a title: its first 60 characters,
// letters, digits and blanks kept and everything else a hyphen, blanks then
// hyphens too, no hyphens at either end; "vorn-conversation" when nothing is left.
std::string export_base_name(std::string_view title);

}  // namespace vorn
