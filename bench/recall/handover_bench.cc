// Composing handovers and redacting secrets at the sizes people produce.
//
//   handover_bench [--benchmark_filter=...]
// BM_ComposeHandover: a conversation of 1,000,000 characters (reasoning, tool
// runs and results, prose, some non-ASCII) composed against the 600,000
// character budget, in either rendering: selection, rendering and redaction.
// BM_RedactSecrets: 10 MB of mixed text (prose, code, logs, JSON, base64,
// .env lines and credentials), reported as bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text/utf8.h"
#include "recall/handover/handover.h"
#include "recall/outbound/redact.h"

namespace {

using vorn::HandoverTurn;

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  size_t below(size_t n) { return next() % n; }
};

const std::vector<std::string> words = {
    "the",      "parser", "fails",  "when",   "a",     "line",    "ends",  "without", "newline",
    "so",       "we",     "check",  "buffer", "index", "größe",   "naïve", "日本語",  "migration",
    "rollback", "token",  "bucket", "cache",  "é",     "request", "retry",
};

std::string prose(Rng& rng, size_t chars) {
  std::string out;
  while (vorn::char_count(out) < chars) {
    out += words[rng.below(words.size())];
    out += rng.below(12) == 0 ? ".\n" : " ";
  }
  return out;
}

std::vector<HandoverTurn> million_char_conversation() {
  Rng rng;
  std::vector<HandoverTurn> turns;
  size_t total = 0;
  while (total < 1000000) {
    HandoverTurn person{{vorn::said_block(prose(rng, 40 + rng.below(300)))}, false};
    HandoverTurn reply{{}, true};
    if (rng.below(2) == 0)
      reply.blocks.push_back(vorn::reasoning_block(prose(rng, 200 + rng.below(2000))));
    reply.blocks.push_back(
        vorn::tool_run_block("Bash", "grep -rn \"" + prose(rng, 20) + "\" src/"));
    HandoverTurn result{
        {vorn::tool_result_block("toolu_" + std::to_string(turns.size()),
                                 prose(rng, 100 + rng.below(3000)), rng.below(8) == 0)},
        false};
    HandoverTurn answer{{vorn::said_block(prose(rng, 100 + rng.below(1500)))}, true};
    for (HandoverTurn* t : {&person, &reply, &result, &answer}) {
      for (const vorn::HandoverBlock& b : t->blocks)
        total += vorn::char_count(b.text) + vorn::char_count(b.input) + vorn::char_count(b.output);
      turns.push_back(std::move(*t));
    }
  }
  return turns;
}

void BM_ComposeHandover(benchmark::State& state) {
  std::vector<HandoverTurn> turns = million_char_conversation();
  vorn::HandoverContext context;
  context.source = "claude-code";
  context.when = "today";
  context.project = "shop";
  context.resume_point = "carry on with the rollback";
  context.standing_instructions = {"Always use pnpm", "Never push to main"};
  bool markdown = state.range(0) != 0;
  size_t out_size = 0;
  for (auto _ : state) {
    std::string text = vorn::compose_handover(turns, context, markdown);
    out_size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["turns"] = static_cast<double>(turns.size());
  state.counters["out_bytes"] = static_cast<double>(out_size);
  state.SetLabel(markdown ? "markdown" : "tagged");
}
BENCHMARK(BM_ComposeHandover)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string mixed_text(size_t bytes) {
  Rng rng;
  const std::string key = "sk-ant-api03-" + std::string(60, 'Q');
  const std::vector<std::string> lines = {
      "The parser fails when a line ends without a newline, so we check the buffer first.",
      "for (size_t i = 0; i < n; ++i) total += sizes[i];",
      "const token = await auth.getToken({ refresh: true });",
      "2024-05-01T10:00:00Z INFO server: listening on :8080 (pid 4242)",
      "{\"id\": \"550e8400-e29b-41d4-a716-446655440000\", \"status\": \"ok\", \"count\": 12}",
      "commit 3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39",
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJg"
      "gg==",
      "DB_PASSWORD=Tr0ub4dor-Horse-Battery",
      "export GITHUB_TOKEN=ghp_" + std::string(36, 'Z'),
      "curl -H \"Authorization: Bearer " + key + "\" https://api.example.org/v1/messages",
      "open https://x.io/cb?state=ok&access_token=abcdefgh12345678&x=1",
      "Größe und Länge: 日本語のテキストも混ざる   with  double  blanks",
      "",
  };
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    out += lines[rng.below(lines.size())];
    out += '\n';
  }
  return out;
}

void BM_RedactSecrets(benchmark::State& state) {
  std::string text = mixed_text(10 * 1000 * 1000);
  bool markdown = state.range(0) != 0;
  for (auto _ : state) {
    std::string out = vorn::redact_secrets(text, markdown);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetLabel(markdown ? "markdown" : "tagged");
}
BENCHMARK(BM_RedactSecrets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
