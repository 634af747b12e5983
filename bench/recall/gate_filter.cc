// Texts through the outbound gate as quotes: reads texts separated by NUL
// bytes on standard input and writes each gated, NUL after each, in order.
// gate_corpus.py runs real paragraphs through it.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "recall/outbound/outbound.h"

int main() {
  std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  size_t from = 0;
  while (from < all.size()) {
    size_t end = all.find('\0', from);
    if (end == std::string::npos) end = all.size();
    std::string gated = vorn::outbound_quote(std::string_view(all).substr(from, end - from));
    std::fwrite(gated.data(), 1, gated.size(), stdout);
    std::fputc('\0', stdout);
    from = end + 1;
  }
  return 0;
}
