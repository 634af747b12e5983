// Notifications through the desktop's notification service (libnotify on the
// session bus). Posts run one after another on a thread of this object's own,
// so a slow or missing service never holds up the thread that notifies, and
// libnotify is only ever used from that one thread. Texts are shown as plain
// text: where the service reads markup in bodies, the body is escaped first.
#pragma once

#include <memory>
#include <string>

#include "platform/notifications/notifier.h"

namespace vorn::platform {

class LibnotifyNotifier : public Notifier {
 public:
  // `app_name` is the sending application's name as the service shows it.
  explicit LibnotifyNotifier(std::string app_name);
  // Posts still queued are sent before the thread ends.
  ~LibnotifyNotifier() override;

  void notify(std::string_view title, std::string_view body) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorn::platform
