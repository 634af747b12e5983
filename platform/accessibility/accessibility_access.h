// Whether Vorn may read other applications' windows, and asking for it. On
// macOS a person grants a program trust in the system's settings; on Linux any
// program on the session bus may read the accessibility trees once toolkit
// accessibility is switched on for the session (the accessibility bus's
// `org.a11y.Status` `IsEnabled`, the switch desktops show as "assistive
// technologies"). Asking switches it on: the person asked from Vorn's own page.
//
// Implementations: the session bus's (below) and a double
// (fake_accessibility_access.h). Thread-safe; each call is a bus round trip
// (at most 3 s when the bus does not answer).
#pragma once

namespace vorn::platform {

class AccessibilityAccess {
 public:
  virtual ~AccessibilityAccess() = default;
  virtual bool granted() = 0;
  // Failures are not reported: `granted` tells what holds afterwards.
  virtual void request() = 0;
};

// `org.a11y.Status` `IsEnabled` on the session bus (none reachable: off).
bool a11y_status_enabled();
// Sets it; false when the bus or the property could not be reached.
bool set_a11y_status_enabled(bool on);

class SessionAccessibilityAccess : public AccessibilityAccess {
 public:
  bool granted() override { return a11y_status_enabled(); }
  void request() override { set_a11y_status_enabled(true); }
};

}  // namespace vorn::platform
