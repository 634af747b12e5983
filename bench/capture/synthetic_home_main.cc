// synthetic_home: writes a home folder full of agent transcripts and editor
// chats, for benchmarking the indexing pass (see bench/capture/synthetic_home.h).
//
//   synthetic_home --out DIR [--mb 500] [--claude 500] [--codex 500] [--cursor 500]
//                  [--realistic]
#include <cstdio>
#include <string>

#include "bench/capture/synthetic_home.h"

// Each flag is matched in turn, and a flag that takes a value consumes the next argument by
// advancing i.
int main(int argc, char** argv) {
  vorn::bench::SyntheticHomeSpec spec;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // For a flag given last, value is empty, so "--out" fails its check and a size flag gets "" to
    // parse.
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--out" && !value.empty()) {
      spec.out = value;
      i++;
    } else if (a == "--realistic") {
      spec.realistic = true;
    } else if (vorn::bench::read_size_flag(a, value, spec)) {
      i++;
    } else {
      std::printf(
          "usage: synthetic_home --out DIR [--mb 500] [--claude 500] [--codex 500] [--cursor 500]\n"
          "                      [--realistic]\n"
          "Writes a home folder of synthetic Claude Code transcripts, Codex sessions and Cursor\n"
          "chats of about MB megabytes in all (60%% / 30%% / 10%%). --realistic: text drawn\n"
          "from 40,000 words by a Zipf-like frequency with code and paths among it, many\n"
          "short conversations and a few very long ones (else 61 words, all of a size).\n");
      // "--help" and "-h" match no flag, so they land here and exit 0 after the usage text; any
      // other unknown flag, or a bad value, exits 2.
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (spec.out.empty()) {
    std::fprintf(stderr, "synthetic_home: --out DIR is required (see --help)\n");
    return 2;
  }
  vorn::bench::SyntheticHomeStats s = vorn::bench::make_synthetic_home(spec);
  // The file counts come from the spec, not the stats; the byte totals are divided by 1048576, so
  // 62914560 bytes prints 60.0 MB.
  std::printf("%s: claude %d files %.1f MB, codex %d files %.1f MB, cursor %d chats %.1f MB\n",
              spec.out.c_str(), spec.claude, s.claude_bytes / 1048576.0, spec.codex,
              s.codex_bytes / 1048576.0, spec.cursor, s.cursor_bytes / 1048576.0);
  return 0;
}
