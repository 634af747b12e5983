// UrlOpener through GIO: the desktop's default handler for the address's
// scheme (the person's browser for web addresses, their file manager or
// viewer for files), as g_app_info_launch_default_for_uri chooses it. The
// handler is started and left running; failures come back in GIO's words.
// Thread-safe.
#pragma once

#include <string>

#include "platform/launch/url_opener.h"

namespace vorn::platform {

class GioUrlOpener : public UrlOpener {
 public:
  bool open_url(const std::string& url) override { return open(url).has_value(); }
  std::expected<void, std::string> open(const std::string& url) override;
};

}  // namespace vorn::platform
