#include "platform/input/clipboard.h"

namespace vorn::platform {

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (char c : path) {
    unsigned char b = static_cast<unsigned char>(c);
    bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                 b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string uri_list_text(std::string_view path) { return file_uri(path) + "\r\n"; }

std::string gnome_copied_files_text(std::string_view path) { return "copy\n" + file_uri(path); }

}  // namespace vorn::platform
