// Builders of small accessibility trees for the capture tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/fake_accessibility.h"

namespace vorn::test_trees {

using platform::FakeAccessibility;

inline size_t element(FakeAccessibility& ax, std::optional<size_t> parent, const std::string& role,
                      std::vector<std::string> classes = {}) {
  FakeAccessibility::Node n;
  n.role = role;
  if (!classes.empty()) n.classes = std::move(classes);
  size_t id = ax.add(std::move(n));
  if (parent) ax.link(*parent, id);
  return id;
}

inline size_t static_text(FakeAccessibility& ax, size_t parent, const std::string& value) {
  size_t id = element(ax, parent, "AXStaticText");
  ax.node(id).value = value;
  return id;
}

inline size_t image(FakeAccessibility& ax, size_t parent, std::optional<std::string> description,
                    std::optional<std::string> title = std::nullopt) {
  size_t id = element(ax, parent, "AXImage");
  ax.node(id).description = std::move(description);
  ax.node(id).title = std::move(title);
  return id;
}

// A group with a class list holding one text.
inline size_t said(FakeAccessibility& ax, size_t parent, const std::string& cls, const std::string& text) {
  size_t g = element(ax, parent, "AXGroup", {cls});
  static_text(ax, g, text);
  return g;
}

inline size_t web_area(FakeAccessibility& ax, size_t parent, const std::string& url, const std::string& title) {
  size_t id = element(ax, parent, "AXWebArea");
  if (!url.empty()) ax.node(id).url = url;
  ax.node(id).title = title;
  return id;
}

// A running application with one window; gives the window.
inline size_t application(FakeAccessibility& ax, int32_t pid, const std::string& name,
                          std::optional<std::string> title = std::nullopt) {
  size_t app = element(ax, std::nullopt, "AXApplication");
  ax.node(app).title = std::move(title);
  ax.add_process(pid, name);
  ax.add_application(pid, app);
  return element(ax, app, "AXWindow");
}

// A conversation of `pairs` exchanges, each text long enough that two pairs
// pass the conversation test; `tag` makes the texts of one page differ from another's.
inline void conversation(FakeAccessibility& ax, size_t area, int pairs, const std::string& tag = "") {
  for (int i = 0; i < pairs; i++) {
    said(ax, area, "text-base user-message", "Question " + std::to_string(i) + tag +
                                                 ": how should I plan the next part of the trip?");
    said(ax, area, "markdown prose", "Answer " + std::to_string(i) + tag +
                                         ": take the early tram, then walk along the river.");
  }
}

}  // namespace vorn::test_trees
