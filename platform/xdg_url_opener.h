// UrlOpener through `xdg-open ADDRESS` (an argument vector, never a shell
// string). The child runs detached from the caller's thread and is reaped
// when it ends; its output goes nowhere.
#pragma once

#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace vorn::platform {

class XdgUrlOpener : public UrlOpener {
 public:
  bool open_url(const std::string& url) override;
};

// Starts `argv` (searched on PATH) with standard input and output on
// /dev/null, and a detached thread that waits for it. False when it could not
// be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace vorn::platform
