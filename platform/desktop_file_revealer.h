// Showing a file or folder in the person's file manager: the freedesktop
// FileManager1 ShowItems call on the session bus (Nautilus, Dolphin, Nemo,
// Caja, Thunar… open the parent folder with the item selected); when no file
// manager answers it, `xdg-open` on the parent folder (an argument vector, not
// a shell line). Thread-safe; waits for the file manager at most a few seconds.
#pragma once

#include "platform/file_revealer.h"

namespace vorn::platform {

class DesktopFileRevealer : public FileRevealer {
 public:
  bool reveal(const std::string& path) override;
};

}  // namespace vorn::platform
