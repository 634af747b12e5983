// Texts through the outbound gate as quotes: reads texts separated by NUL
// bytes on standard input and writes each gated, NUL after each, in order.
// With --hunted, each gated text is followed by the values the gate would
// hunt through the rest of a conversation that held it (find_secrets),
// separated by RS (0x1E), and another NUL. gate_corpus.py runs real
// paragraphs through it.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "recall/outbound/outbound.h"
#include "recall/outbound/redact.h"

int main(int argc, char** argv) {
  bool hunted = argc > 1 && std::strcmp(argv[1], "--hunted") == 0;
  std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  size_t from = 0;
  while (from < all.size()) {
    size_t end = all.find('\0', from);
    if (end == std::string::npos) end = all.size();
    std::string_view text = std::string_view(all).substr(from, end - from);
    std::string gated = vorn::outbound_quote(text);
    std::fwrite(gated.data(), 1, gated.size(), stdout);
    std::fputc('\0', stdout);
    if (hunted) {
      bool first = true;
      for (const vorn::FoundSecret& f : vorn::find_secrets(text)) {
        if (!first) std::fputc('\x1e', stdout);
        std::fwrite(f.value.data(), 1, f.value.size(), stdout);
        first = false;
      }
      std::fputc('\0', stdout);
    }
    from = end + 1;
  }
  return 0;
}
