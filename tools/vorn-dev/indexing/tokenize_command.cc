// vorn-dev tokenize TEXT: prints the WordPiece ids of a text.
#include <cstdio>

#include "recall/embed/wordpiece.h"
#include "tools/vorn-dev/cli/dev_command.h"

namespace vorn::dev {
namespace {

int run_tokenize(const std::vector<std::string>& args) {
  if (args.empty()) return fail("tokenize needs a TEXT (see vorn-dev tokenize --help)");
  // Several arguments are one text, as the shell split it.
  std::string text;
  for (size_t i = 0; i < args.size(); i++) text += (i ? " " : "") + args[i];
  std::vector<uint32_t> ids = wordpiece_encode(text);
  for (size_t i = 0; i < ids.size(); i++) std::printf(i ? " %u" : "%u", ids[i]);
  std::printf("\n");
  return 0;
}

const bool registered =
    register_command({"tokenize", "tokenize TEXT",
                      "print the WordPiece ids of TEXT (without [CLS] and [SEP])", run_tokenize});

}  // namespace
}  // namespace vorn::dev
