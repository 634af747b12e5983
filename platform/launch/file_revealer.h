// Showing a file or folder to the person in their file manager (the folder
// opened with the item selected where the file manager can do that).
//
// Implementations: DesktopFileRevealer (desktop_file_revealer.h: the file
// manager over D-Bus, else xdg-open); RecordingFileRevealer
// (fake_file_revealer.h) is the double.
// Implementations must be thread-safe.
#pragma once

#include <string>

namespace vorn::platform {

class FileRevealer {
 public:
  virtual ~FileRevealer() = default;
  // False when the file manager could not be asked.
  virtual bool reveal(const std::string& path) = 0;
};

}  // namespace vorn::platform
