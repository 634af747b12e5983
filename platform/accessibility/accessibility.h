// The accessibility seam: the element trees of running applications, read
// the way the capture code expects them (element roles named as on the
// desktop the capture was first written for: "AXWebArea", "AXStaticText",
// "AXImage", "AXTextField", "AXTextArea"), the running processes, and the
// element that has the keyboard focus.
//
// Implementations: the AT-SPI2 one (atspi_accessibility.h) and an in-memory
// double (fake_accessibility.h). An Accessibility object and the elements it
// hands out belong to one thread at a time; the AT-SPI implementation
// serialises its bus calls, so separate objects may be used on separate threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/processes.h"

namespace vorn::platform {

class Accessibility;

// One element of an accessibility tree: a counted reference, taken again
// when copied and given back to the Accessibility it came from when
// destroyed, so it must not outlive that object.
class AxElement {
 public:
  AxElement() = default;
  AxElement(Accessibility* owner, uint64_t id) : owner_(owner), id_(id) {}
  ~AxElement();
  AxElement(AxElement&& o) noexcept : owner_(o.owner_), id_(o.id_) { o.owner_ = nullptr; }
  AxElement& operator=(AxElement&& o) noexcept;
  AxElement(const AxElement& o);
  AxElement& operator=(const AxElement& o);

  // The implementation's handle; meaningful only to the Accessibility that made it.
  uint64_t id() const { return id_; }
  bool valid() const { return owner_ != nullptr; }

 private:
  Accessibility* owner_ = nullptr;
  uint64_t id_ = 0;
};

// Text attributes of an element.
enum class AxText { kRole, kTitle, kValue, kDescription };

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may read other applications' trees.
  virtual bool trusted() = 0;

  // Every running process, ordered by process id.
  virtual std::vector<RunningProcess> running_processes() = 0;

  // The root element of the application run by this process; none when the
  // process shows no tree.
  virtual std::optional<AxElement> application(int32_t pid) = 0;

  // The element with the keyboard focus, on the whole desktop.
  virtual std::optional<AxElement> focused_element() = 0;

  // Readers: none when the element has no such attribute or it cannot be read.
  virtual std::optional<std::string> text(const AxElement& e, AxText which) = 0;
  // The address of a web area (the page's URL).
  virtual std::optional<std::string> address(const AxElement& e) = 0;
  // Class names joined with " ".
  virtual std::optional<std::string> class_list(const AxElement& e) = 0;
  // In order; empty when there are none or they cannot be read.
  virtual std::vector<AxElement> children(const AxElement& e) = 0;
  virtual std::optional<AxElement> parent(const AxElement& e) = 0;

  // Asks an application to build its full tree (browsers and web-view
  // applications build it lazily). Failures are ignored.
  virtual void request_full_tree(const AxElement& app) = 0;

  // Gives applications time to build or update their trees; the double only records it.
  virtual void wait_ms(int ms) = 0;

 protected:
  friend class AxElement;
  // Takes another reference to / gives back a reference to the element behind a handle.
  virtual void retain(uint64_t id) = 0;
  virtual void release(uint64_t id) = 0;
};

}  // namespace vorn::platform
