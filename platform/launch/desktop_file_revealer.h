// Showing a folder in the desktop's file manager: first the file manager's
// own D-Bus interface (org.freedesktop.FileManager1.ShowItems on the session
// bus, which opens the parent with the item selected), and when no file
// manager answers there, the desktop's opener (`xdg-open`) on the path,
// started with an argument vector and never waited for (an opener may run
// for as long as the window it opened). Only absolute paths are shown.
// Thread-safe: each call makes its own bus connection.
#pragma once

#include <string>

#include "platform/launch/file_revealer.h"

namespace vorn::platform {

class DesktopFileRevealer : public FileRevealer {
 public:
  // `opener`: the program run with the path when D-Bus does not do it,
  // looked up on PATH unless it holds a '/'.
  explicit DesktopFileRevealer(std::string opener = "xdg-open");
  // True when the file manager took the request or the opener was started.
  bool reveal(const std::string& path) override;

 private:
  std::string opener_;
};

}  // namespace vorn::platform
