// An in-memory accessibility tree for tests and for replaying a saved tree:
// nodes with optional attributes and child links (which may form cycles),
// applications by process id, a process list and a focused node. It records
// what the caller did (process listings, full-tree requests, waits) and
// counts element handles that were not given back. Not thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/accessibility.h"

namespace vorn::platform {

class FakeAccessibility : public Accessibility {
 public:
  struct Node {
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> value;
    std::optional<std::string> description;
    std::optional<std::string> url;
    std::optional<std::vector<std::string>> classes;
    std::vector<size_t> children;
    std::optional<size_t> parent;
  };

  // Adds a node and gives its number.
  size_t add(Node n);
  // Appends `child` to the children of `parent`; the child's parent becomes
  // `parent` when it has none yet.
  void link(size_t parent, size_t child);
  Node& node(size_t n) { return nodes_[n]; }
  size_t size() const { return nodes_.size(); }

  void add_process(int32_t pid, std::string name) { processes_.push_back({pid, std::move(name)}); }
  // The tree of the application run by `pid` starts at node `root`.
  void add_application(int32_t pid, size_t root) { apps_[pid] = root; }
  void set_trusted(bool t) { trusted_ = t; }
  void set_focused(std::optional<size_t> n) { focused_ = n; }
  // Node number of an element handed out by this object.
  size_t node_of(const AxElement& e) const { return static_cast<size_t>(e.id()); }

  // Called with each wait, after it is recorded (lets a test change the tree meanwhile).
  std::function<void(int ms)> on_wait;

  // What callers did.
  int process_listings = 0;
  std::vector<size_t> full_tree_requests;
  std::vector<int> waits;
  size_t elements_read = 0;  // children handed out
  // Handles handed out and not yet given back.
  long open_handles() const { return open_handles_; }

  bool trusted() override { return trusted_; }
  std::vector<RunningProcess> running_processes() override;
  std::optional<AxElement> application(int32_t pid) override;
  std::optional<AxElement> focused_element() override;
  std::optional<std::string> text(const AxElement& e, AxText which) override;
  std::optional<std::string> address(const AxElement& e) override;
  std::optional<std::string> class_list(const AxElement& e) override;
  std::vector<AxElement> children(const AxElement& e) override;
  std::optional<AxElement> parent(const AxElement& e) override;
  void request_full_tree(const AxElement& app) override;
  void wait_ms(int ms) override;

 protected:
  void retain(uint64_t) override { open_handles_++; }
  void release(uint64_t) override { open_handles_--; }

 private:
  AxElement handle(size_t n);
  const Node* find(const AxElement& e) const;

  std::vector<Node> nodes_;
  std::vector<RunningProcess> processes_;
  std::map<int32_t, size_t> apps_;
  bool trusted_ = true;
  std::optional<size_t> focused_;
  long open_handles_ = 0;
};

}  // namespace vorn::platform
