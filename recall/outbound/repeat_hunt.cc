#include "recall/outbound/repeat_hunt.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "recall/detect/char_classes.h"

namespace vorn::credential {

namespace {

class Automaton {
 public:
  explicit Automaton(const std::vector<Hunted>& values) {
    nodes_.push_back(Node{});
    size_t total = 0;
    for (const Hunted& h : values) total += h.value.size();
    edges_.reserve(total);
    for (size_t i = 0; i < values.size(); ++i) insert(values[i].value, static_cast<int32_t>(i));
    link();
  }

  // Calls found(start, end, value index) for the longest whole-token value
  // ending at each position of the text.
  template <typename F>
  void scan(std::string_view text, F&& found) const {
    int32_t s = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      int32_t next = child(s, b);
      while (next < 0 && s != 0) {
        s = nodes_[s].fail;
        next = child(s, b);
      }
      s = next < 0 ? 0 : next;
      int32_t last = nodes_[s].value >= 0 ? s : nodes_[s].dict;
      if (last < 0 || !at_token_boundary(text, i + 1)) continue;
      for (int32_t t = last; t >= 0; t = nodes_[t].dict) {
        size_t start = i + 1 - nodes_[t].depth;
        if (at_token_boundary(text, start)) {
          found(start, i + 1, nodes_[t].value);
          break;
        }
      }
    }
  }

 private:
  struct Node {
    int32_t fail = 0;
    int32_t value = -1;  // the value ending here
    int32_t dict = -1;   // the nearest node on the fail chain where a value ends
    int32_t first_child = -1;
    int32_t next_sibling = -1;
    uint32_t depth = 0;
    unsigned char byte = 0;
  };

  static uint64_t key(int32_t node, unsigned char b) {
    return (static_cast<uint64_t>(node) << 8) | b;
  }

  int32_t child(int32_t node, unsigned char b) const {
    auto it = edges_.find(key(node, b));
    return it == edges_.end() ? -1 : it->second;
  }

  void insert(std::string_view value, int32_t index) {
    int32_t s = 0;
    for (char c : value) {
      unsigned char b = static_cast<unsigned char>(c);
      int32_t next = child(s, b);
      if (next < 0) {
        next = static_cast<int32_t>(nodes_.size());
        Node n;
        n.depth = nodes_[s].depth + 1;
        n.byte = b;
        n.next_sibling = nodes_[s].first_child;
        nodes_.push_back(n);
        nodes_[s].first_child = next;
        edges_.emplace(key(s, b), next);
      }
      s = next;
    }
    if (nodes_[s].value < 0) nodes_[s].value = index;
  }

  void link() {
    std::deque<int32_t> queue;
    for (int32_t c = nodes_[0].first_child; c >= 0; c = nodes_[c].next_sibling) queue.push_back(c);
    while (!queue.empty()) {
      int32_t u = queue.front();
      queue.pop_front();
      for (int32_t c = nodes_[u].first_child; c >= 0; c = nodes_[c].next_sibling) {
        unsigned char b = nodes_[c].byte;
        int32_t f = nodes_[u].fail;
        int32_t to = child(f, b);
        while (to < 0 && f != 0) {
          f = nodes_[f].fail;
          to = child(f, b);
        }
        nodes_[c].fail = to < 0 || to == c ? 0 : to;
        const Node& fail = nodes_[nodes_[c].fail];
        nodes_[c].dict = fail.value >= 0 ? nodes_[c].fail : fail.dict;
        queue.push_back(c);
      }
    }
  }

  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, int32_t> edges_;
};

struct Match {
  size_t start, end;
  int32_t value;
};

// The values that may stand somewhere in the text as a whole token: those
// whose first bytes stand at a token's start. Most values found in a text
// stand nowhere else in it (they were replaced where they stood), and a
// conversation's values are looked for in each short quote of it, so this
// one pass over the text spares building the automaton for them.
std::vector<Hunted> values_that_may_stand_in(std::string_view text, const std::vector<Hunted>& values,
                            const std::vector<std::pair<size_t, size_t>>& taken) {
  constexpr size_t kHead = 8;
  size_t width = kHead;
  for (const Hunted& h : values)
    if (!h.value.empty()) width = std::min(width, h.value.size());
  auto head = [width](std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s.substr(0, width)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
  };
  // The values by the digest of their first bytes, in one sorted list (a
  // text of many values made a map of many small lists); a head found in
  // the text gives its values, in their order, once.
  std::vector<std::pair<uint64_t, uint32_t>> by_head;
  by_head.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    if (!values[i].value.empty()) by_head.emplace_back(head(values[i].value), static_cast<uint32_t>(i));
  std::sort(by_head.begin(), by_head.end());
  std::vector<bool> given(by_head.size(), false);
  size_t left = by_head.size();
  std::vector<Hunted> out;
  size_t next_taken = 0;
  for (size_t i = 0; i + width <= text.size() && left > 0; ++i) {
    while (next_taken < taken.size() && taken[next_taken].second <= i) ++next_taken;
    if (next_taken < taken.size() && taken[next_taken].first <= i) {
      i = taken[next_taken].second - 1;
      continue;
    }
    if (!at_token_boundary(text, i)) continue;
    uint64_t h = head(text.substr(i, width));
    auto it = std::lower_bound(by_head.begin(), by_head.end(), std::pair<uint64_t, uint32_t>{h, 0});
    if (it == by_head.end() || it->first != h || given[static_cast<size_t>(it - by_head.begin())])
      continue;
    for (; it != by_head.end() && it->first == h; ++it) {
      given[static_cast<size_t>(it - by_head.begin())] = true;
      out.push_back(values[it->second]);
      --left;
    }
  }
  return out;
}

}  // namespace

std::vector<Repeat> find_repeats(std::string_view text, const std::vector<Hunted>& all,
                                 const std::vector<std::pair<size_t, size_t>>& taken) {
  std::vector<Repeat> out;
  if (all.empty() || text.empty()) return out;
  std::vector<Hunted> values = values_that_may_stand_in(text, all, taken);
  if (values.empty()) return out;
  Automaton automaton(values);
  std::vector<Match> matches;
  automaton.scan(text, [&](size_t start, size_t end, int32_t v) {
    matches.push_back(Match{start, end, v});
  });
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  size_t covered = 0;
  for (const Match& m : matches) {
    if (m.start < covered) continue;
    out.push_back(Repeat{m.start, m.end, values[static_cast<size_t>(m.value)].kind});
    covered = m.end;
  }
  return out;
}

}  // namespace vorn::credential
