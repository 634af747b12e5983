/*
 * Answers the Accessibility interface from a vector of nodes, where an element's id is simply the
 * node's index. Every lookup goes through find, which turns an invalid or out-of-range handle into
 * "absent". Every element handed out goes through handle, which counts it as open, and retain and
 * release move the same count, so open_handles shows what callers kept. The public counters record
 * process listings, full-tree requests, waits and children read, so tests can check what the
 * caller did.
 */
#include "platform/accessibility/fake_accessibility.h"

namespace vorn::platform {

// The number is the node's index; nothing here removes nodes, so earlier numbers stay valid.
size_t FakeAccessibility::add(Node n) {
  nodes_.push_back(std::move(n));
  return nodes_.size() - 1;
}

void FakeAccessibility::link(size_t parent, size_t child) {
  nodes_[parent].children.push_back(child);
  // The first link wins: a node linked under several parents reports only the first as its parent,
  // though each link adds it to that parent's children.
  if (!nodes_[child].parent) nodes_[child].parent = parent;
}

AxElement FakeAccessibility::handle(size_t n) {
  open_handles_++;
  return AxElement(this, n);
}

const FakeAccessibility::Node* FakeAccessibility::find(const AxElement& e) const {
  // A default or stale handle, or an id past the end, reads as absent instead of indexing out of
  // range.
  if (!e.valid() || e.id() >= nodes_.size()) return nullptr;
  return &nodes_[e.id()];
}

std::vector<RunningProcess> FakeAccessibility::running_processes() {
  process_listings++;
  return processes_;
}

std::optional<AxElement> FakeAccessibility::application(int32_t pid) {
  auto it = apps_.find(pid);
  if (it == apps_.end()) return std::nullopt;
  return handle(it->second);
}

std::optional<AxElement> FakeAccessibility::focused_element() {
  if (!focused_) return std::nullopt;
  return handle(*focused_);
}

std::optional<std::string> FakeAccessibility::text(const AxElement& e, AxText which) {
  const Node* n = find(e);
  if (!n) return std::nullopt;
  switch (which) {
    case AxText::kRole: return n->role;
    case AxText::kTitle: return n->title;
    case AxText::kValue: return n->value;
    case AxText::kDescription: return n->description;
  }
  // Reached only for an AxText value outside the four cases above.
  return std::nullopt;
}

std::optional<std::string> FakeAccessibility::address(const AxElement& e) {
  const Node* n = find(e);
  return n ? n->url : std::nullopt;
}

std::optional<std::string> FakeAccessibility::class_list(const AxElement& e) {
  const Node* n = find(e);
  // Classes are joined with single spaces, so {"a", "b"} gives "a b"; an empty list gives "", not
  // none.
  if (!n || !n->classes) return std::nullopt;
  std::string joined;
  for (const std::string& c : *n->classes) {
    if (!joined.empty()) joined += ' ';
    joined += c;
  }
  return joined;
}

std::vector<AxElement> FakeAccessibility::children(const AxElement& e) {
  std::vector<AxElement> out;
  const Node* n = find(e);
  if (!n) return out;
  // Copy the numbers first: handle() does not touch nodes_, but a test's
  // on_wait may, and the list must not change under the loop.
  std::vector<size_t> kids = n->children;
  for (size_t k : kids) out.push_back(handle(k));
  elements_read += kids.size();
  return out;
}

std::optional<AxElement> FakeAccessibility::parent(const AxElement& e) {
  const Node* n = find(e);
  if (!n || !n->parent) return std::nullopt;
  return handle(*n->parent);
}

void FakeAccessibility::request_full_tree(const AxElement& app) {
  full_tree_requests.push_back(node_of(app));
}

void FakeAccessibility::wait_ms(int ms) {
  waits.push_back(ms);
  // The wait is already in `waits` when on_wait runs.
  if (on_wait) on_wait(ms);
}

}  // namespace vorn::platform
