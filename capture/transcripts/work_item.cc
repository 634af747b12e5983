/*
 * Builds the JSON form of a WorkItem, with its keys in a fixed insertion order; started_at,
 * source_stamp and source_bytes are left out.
 */
#include "capture/transcripts/work_item.h"

namespace vorn {

ordered_json work_item_json(const WorkItem& item) {
  ordered_json o = ordered_json::object();
  o["sessionId"] = item.session_id;
  o["project"] = item.project;
  o["projectName"] = item.project_name;
  o["title"] = item.title;
  o["lastPrompt"] = item.last_prompt;
  o["branch"] = item.branch;
  o["endedAt"] = item.ended_at;
  o["turns"] = item.turns;
  o["activeMinutes"] = item.active_minutes;
  o["source"] = item.source;
  return o;
}

}  // namespace vorn
