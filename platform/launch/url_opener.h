// Opening a web address in the person's own browser (the desktop's handler for
// the address's scheme). Implementations: GIO's default handler
// (gio_url_opener.h) and a recording double (fake_url_opener.h). Thread-safe; never blocks the caller until the browser
// has opened.
#pragma once

#include <expected>
#include <string>

namespace vorn::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when the opener could not be started.
  virtual bool open_url(const std::string& url) = 0;
  // The same, with the opener's own words when it failed (for answers that
  // pass them on to the person).
  virtual std::expected<void, std::string> open(const std::string& url) {
    if (open_url(url)) return {};
    return std::unexpected(std::string("The browser could not be opened."));
  }
};

}  // namespace vorn::platform
