// vorn-dev recent: the recent-work list of the current HOME.
#include <cstdio>

#include "capture/indexing/recent_work.h"
#include "tools/vorn-dev/cli/dev_command.h"
#include "tools/vorn-dev/reading/existing_index.h"

namespace vorn::dev {
namespace {

int run_recent(const std::vector<std::string>& args) {
  // Listing keeps the digest cache in the index, which would create a home.
  if (std::expected<void, std::string> home = home_folder_exists(); !home)
    return fail(home.error());
  std::vector<WorkItem> items = recent_work_items();
  if (has_flag(args, "--json")) {
    ordered_json list = ordered_json::array();
    for (const WorkItem& item : items) list.push_back(work_item_json(item));
    std::printf("%s\n", json_dump(list).c_str());
    return 0;
  }
  for (const WorkItem& item : items)
    std::printf("%-13lld %-11s %-24s %s\n", static_cast<long long>(item.ended_at),
                item.source.c_str(), item.project_name.c_str(),
                (item.title.empty() ? item.last_prompt : item.title).c_str());
  return 0;
}

const bool registered = register_command(
    {"recent", "recent [--json]",
     "print recent work (Claude transcripts, Cursor chats, other indexed conversations), newest "
     "first; --json prints the records as a JSON array",
     run_recent});

}  // namespace
}  // namespace vorn::dev
