// Accessibility trees as JSON, for replaying a tree read from the desktop:
//
//   {"trusted": true, "focused": "f1",
//    "processes": [{"pid": 20, "name": "Chromium"}],
//    "applications": [{"pid": 21, "name": "Chromium", "tree": NODE}]}
//
// NODE is {"id", "role", "title", "value", "description", "url": texts,
// "classes": [texts], "children": [NODE...]}, every member optional; a child
// {"ref": "x"} is the node whose "id" is "x" (so a tree can hold a cycle).
// Processes are those of the applications plus "processes", by id.
#pragma once

#include <optional>
#include <string>

#include "base/json/json_util.h"
#include "platform/accessibility/accessibility.h"
#include "platform/accessibility/fake_accessibility.h"

namespace vorn::dev {

// Builds the in-memory tree; an error text when the JSON does not have this shape.
std::optional<std::string> load_ax_tree(const json& doc, platform::FakeAccessibility& ax);

// The trees of the running recognised applications (one process per name,
// the first with a tree), each walk bounded like the capture's.
json save_ax_trees(platform::Accessibility& ax);

}  // namespace vorn::dev
