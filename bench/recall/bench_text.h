// Text for the recall benchmarks: a mix of English prose, source code and
// Chinese and Japanese, the kinds of turns the index holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorn::bench {

inline const char* const kProse =
    "The upload test fails about once in twenty runs on the build machine, never locally. "
    "I think the retry loop in the client gives up before the server has flushed the file; "
    "could you look at how the timeout is computed and whether we should back off instead? ";
inline const char* const kCode =
    "for (size_t i = 0; i < items.size(); ++i) { if (items[i].ready()) queue.push(items[i]); }\n"
    "def parse_config(path: str) -> dict:\n    with open(path) as f:\n        return "
    "json.load(f)\n";
inline const char* const kCjk =
    "这个测试在构建机器上偶尔失败，本地从来没有。テストが時々失敗します。 ";

// Roughly 60% prose, 30% code, 10% CJK by bytes, at least `bytes` long.
inline std::string mixed_text(size_t bytes) {
  std::string out;
  int i = 0;
  while (out.size() < bytes) {
    out += kProse;
    out += kProse;
    if (i % 2 == 0) out += kCode;
    out += kCjk;
    i++;
  }
  return out;
}

// A fixed random stream, so every run and every size holds the same kind of text.
struct Random {
  uint64_t x = 88172645463325252ull;
  uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  std::string text(size_t n, std::string_view alphabet) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += alphabet[next() % alphabet.size()];
    return out;
  }
};

// At least `bytes` of text, made of pieces drawn from one fixed stream.
inline std::string fill(size_t bytes, const std::function<std::string(Random&)>& piece) {
  Random r;
  std::string out;
  while (out.size() < bytes) out += piece(r);
  return out;
}

}  // namespace vorn::bench
