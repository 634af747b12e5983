// Desktop notifications: a title and a body, both plain text, nothing else (no
// sound, image, action or identifier). Posting never fails the caller: a
// missing notification service or a refused notification is dropped.
//
// Implementations: the freedesktop one through libnotify (libnotify_notifier.h)
// and a recording double (fake_notifier.h). Implementations are thread-safe and
// never block the caller on the notification service.
#pragma once

#include <string_view>

namespace vorn::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace vorn::platform
