// Opening a web address in the person's own browser (the desktop's handler for
// the address's scheme). Implementations: xdg-open (xdg_url_opener.h) and a
// recording double (fake_url_opener.h). Thread-safe; never blocks the caller
// until the browser has opened.
#pragma once

#include <string>

namespace vorn::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when the opener could not be started.
  virtual bool open_url(const std::string& url) = 0;
};

}  // namespace vorn::platform
