#include "platform/wording/os_words.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/json/json_util.h"

namespace vorn {
extern const unsigned char os_words_data[];
extern const unsigned long os_words_data_size;
}  // namespace vorn

namespace vorn::platform {
namespace {

struct Wording {
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<std::pair<std::string, std::string>> places;
  // Keys and places together, the longest macOS text first, so "⌘⇧K" is
  // replaced whole before "⌘" could take its first symbol.
  std::vector<std::pair<std::string, std::string>> longest_first;
};

std::vector<std::pair<std::string, std::string>> pairs_of(const json& doc, std::string_view member) {
  std::vector<std::pair<std::string, std::string>> out;
  const json* table = json_member(doc, member);
  if (!table || !table->is_object()) return out;
  for (const auto& [mac, linux_text] : table->items())
    if (linux_text.is_string()) out.emplace_back(mac, linux_text.get<std::string>());
  return out;
}

// The table is part of the program (its build fails without it) and is read
// once; a table that did not parse would leave every text as the system wrote it.
const Wording& wording() {
  static const Wording table = [] {
    Wording w;
    std::string_view text(reinterpret_cast<const char*>(os_words_data), os_words_data_size);
    std::optional<json> doc = parse_json(text);
    if (!doc) return w;
    w.keys = pairs_of(*doc, "keys");
    w.places = pairs_of(*doc, "places");
    w.longest_first = w.keys;
    w.longest_first.insert(w.longest_first.end(), w.places.begin(), w.places.end());
    std::stable_sort(w.longest_first.begin(), w.longest_first.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return w;
  }();
  return table;
}

std::string look_up(const std::vector<std::pair<std::string, std::string>>& table, std::string_view text) {
  for (const auto& [mac, linux_text] : table)
    if (mac == text) return linux_text;
  return std::string(text);
}

}  // namespace

std::string key_label(std::string_view mac_text) { return look_up(wording().keys, mac_text); }

std::string place_name(std::string_view mac_text) { return look_up(wording().places, mac_text); }

std::string linux_wording(std::string_view system_text) {
  const auto& table = wording().longest_first;
  std::string out;
  size_t i = 0;
  while (i < system_text.size()) {
    bool replaced = false;
    for (const auto& [mac, linux_text] : table) {
      if (!mac.empty() && system_text.substr(i, mac.size()) == mac) {
        out += linux_text;
        i += mac.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += system_text[i++];
  }
  return out;
}

}  // namespace vorn::platform
