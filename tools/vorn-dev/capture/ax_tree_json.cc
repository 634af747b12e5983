/*
 * Loads a JSON description of applications, processes and node trees into a FakeAccessibility, and
 * walks a live Accessibility back into the same JSON shape. Loading adds nodes depth first and
 * records each "id". It defers every "ref" child until all applications are loaded, so a reference
 * may point at a node later in the document, in another tree, or at an ancestor. Processes from
 * "processes" and from the applications are sorted by pid before they are added. Saving walks each
 * recognised application with its own node budget and a depth limit.
 */
#include "tools/vorn-dev/capture/ax_tree_json.h"

#include <algorithm>
#include <map>
#include <vector>

#include "capture/screen/screen_capture.h"
#include "capture/screen/screen_text.h"

namespace vorn::dev {

namespace {

using platform::AxElement;
using platform::AxText;
using platform::FakeAccessibility;

// State shared by one load: ids maps an "id" to the node's index (a later duplicate replaces the
// earlier one), refs holds the deferred links, and error says why load_node failed.
struct Loader {
  FakeAccessibility& ax;
  std::map<std::string, size_t> ids;
  std::vector<std::pair<size_t, std::string>> refs;  // parent, id referred to
  std::optional<std::string> error;
};

std::optional<size_t> load_node(Loader& l, const json& n) {
  if (!n.is_object()) {
    l.error = "a node is not an object";
    return std::nullopt;
  }
  FakeAccessibility::Node node;
  node.role = json_string(n, "role");
  node.title = json_string(n, "title");
  node.value = json_string(n, "value");
  node.description = json_string(n, "description");
  node.url = json_string(n, "url");
  if (const json* cls = json_member(n, "classes"); cls && cls->is_array()) {
    std::vector<std::string> names;
    for (const json& c : *cls)
      if (c.is_string()) names.push_back(c.get<std::string>());
    node.classes = std::move(names);
  }
  // Added before its children so their links can name this index; children are linked in document
  // order.
  size_t me = l.ax.add(std::move(node));
  if (std::optional<std::string> id = json_string(n, "id")) l.ids[*id] = me;
  if (const json* kids = json_member(n, "children"); kids && kids->is_array()) {
    for (const json& k : *kids) {
      if (std::optional<std::string> ref = json_string(k, "ref")) {
        l.refs.push_back({me, *ref});
        continue;
      }
      std::optional<size_t> child = load_node(l, k);
      if (!child) return std::nullopt;
      l.ax.link(me, *child);
    }
  }
  return me;
}

struct Saver {
  platform::Accessibility& ax;
  size_t budget = kScreenWalkBudget;
};

// The budget counts nodes across the whole walk of one application, and it is checked before each
// child call so it stops at zero rather than wrapping. For example, with budget 3 the root leaves
// 2, two children leave 0, and a third child is skipped. At kScreenWalkDepth a node is kept
// without its children.
json save_node(Saver& s, const AxElement& e, int depth) {
  json n = json::object();
  s.budget--;
  auto put = [&](const char* key, std::optional<std::string> v) {
    if (v) n[key] = std::move(*v);
  };
  // Held back and put last because it decides whether the address is read.
  std::optional<std::string> role = s.ax.text(e, AxText::kRole);
  put("title", s.ax.text(e, AxText::kTitle));
  put("value", s.ax.text(e, AxText::kValue));
  put("description", s.ax.text(e, AxText::kDescription));
  if (role == "AXWebArea") put("url", s.ax.address(e));
  if (std::optional<std::string> cls = s.ax.class_list(e)) n["classes"] = json::array({*cls});
  put("role", std::move(role));
  if (depth >= kScreenWalkDepth) return n;
  json kids = json::array();
  for (const AxElement& c : s.ax.children(e)) {
    if (s.budget == 0) break;
    kids.push_back(save_node(s, c, depth + 1));
  }
  if (!kids.empty()) n["children"] = std::move(kids);
  return n;
}

}  // namespace

std::optional<std::string> load_ax_tree(const json& doc, FakeAccessibility& ax) {
  if (!doc.is_object()) return "the file is not a JSON object";
  // A document without "trusted" counts as trusted.
  ax.set_trusted(json_bool(doc, "trusted").value_or(true));
  Loader l{ax, {}, {}, std::nullopt};
  std::vector<platform::RunningProcess> procs;
  if (const json* ps = json_member(doc, "processes"); ps && ps->is_array()) {
    for (const json& p : *ps) {
      std::optional<int64_t> pid = json_int(p, "pid");
      std::optional<std::string> name = json_string(p, "name");
      if (!pid || !name) return "a process needs \"pid\" and \"name\"";
      procs.push_back({static_cast<int32_t>(*pid), *name});
    }
  }
  const json* apps = json_member(doc, "applications");
  if (!apps || !apps->is_array()) return "\"applications\" must be a list";
  for (const json& a : *apps) {
    std::optional<int64_t> pid = json_int(a, "pid");
    std::optional<std::string> name = json_string(a, "name");
    const json* tree = json_member(a, "tree");
    if (!pid || !name || !tree) return "an application needs \"pid\", \"name\" and \"tree\"";
    std::optional<size_t> root = load_node(l, *tree);
    if (!root) return l.error;
    ax.add_application(static_cast<int32_t>(*pid), *root);
    procs.push_back({static_cast<int32_t>(*pid), *name});
  }
  // Resolved only now that every tree is loaded. An unknown id fails the whole load, though ax
  // keeps what was already added.
  for (const auto& [parent, ref] : l.refs) {
    auto it = l.ids.find(ref);
    if (it == l.ids.end()) return "no node has the id \"" + ref + "\"";
    ax.link(parent, it->second);
  }
  if (std::optional<std::string> focused = json_string(doc, "focused")) {
    auto it = l.ids.find(*focused);
    if (it == l.ids.end()) return "no node has the focused id \"" + *focused + "\"";
    ax.set_focused(it->second);
  }
  // Stable, so processes sharing a pid keep their order: those from "processes" first, then the
  // applications'.
  std::stable_sort(procs.begin(), procs.end(),
                   [](const platform::RunningProcess& a, const platform::RunningProcess& b) { return a.pid < b.pid; });
  for (platform::RunningProcess& p : procs) ax.add_process(p.pid, std::move(p.name));
  return std::nullopt;
}

json save_ax_trees(platform::Accessibility& ax) {
  json apps = json::array();
  std::vector<std::string> taken;
  if (ax.trusted()) {
    for (const platform::RunningProcess& p : ax.running_processes()) {
      if (std::find(kRecognisedApplications.begin(), kRecognisedApplications.end(), p.name) ==
              kRecognisedApplications.end() ||
          std::find(taken.begin(), taken.end(), p.name) != taken.end())
        continue;
      std::optional<AxElement> app = ax.application(p.pid);
      // A process without a tree is skipped without taking its name, so a later process of that
      // name can still supply one.
      if (!app || ax.children(*app).empty()) continue;
      taken.push_back(p.name);
      Saver s{ax};
      apps.push_back(json{{"pid", p.pid}, {"name", p.name}, {"tree", save_node(s, *app, 0)}});
    }
  }
  return json{{"trusted", ax.trusted()}, {"applications", std::move(apps)}};
}

}  // namespace vorn::dev
