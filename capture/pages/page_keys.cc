#include "capture/pages/page_keys.h"

#include "base/text/utf8.h"

namespace vorn {

std::string page_session_id(std::string_view key) {
  std::string id;
  for (char c : key) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) id += c;
  }
  return id;
}

std::string page_title(std::string_view title) {
  size_t dash = title.find(" - ");
  if (dash != std::string_view::npos) title = title.substr(0, dash);
  return std::string(trim_unicode(title));
}

}  // namespace vorn
