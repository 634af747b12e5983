// Quoting through the credentials record, per MB of turn, on a record of
// --values values of the lengths credentials have, over texts of several
// shapes: prose, a line of CJK text without blanks, a Base64 blob, JSON
// without blanks, a chain of short assignments and a run of punctuation.
// Columns: a turn quoted through the record's cuts (its digest checked, the
// recorded ranges replaced: what every quote of a turn costs), the
// conversation of that one turn gated whole (what a stale record costs, and
// the bar a quote must stay under), and for text that is not a turn (a
// title): finding the record's values in it (recorded_in, a keyed digest
// per whole token of a recorded length) and the quote with the record as
// the gate's lookup, then the gate alone.
//
//   record_lookup_bench [--mb 1] [--values 1000] [--runs 3]
//
// Run by hand; figures (seconds per MB, the best of the runs) go to standard
// output.
//
// Figures (2026-12-17, taskset -c 4-5 on a shared guest under load, 1,000
// values, best of 3): lookup s/MB prose 0.011, cjk-line 0.002, base64-blob
// 0.015, json 0.244, kv-chain 0.491, punctuation 0.503; quote+record at
// most 0.504 (punctuation). Every place there is a token's start and each
// recorded length a token's end, so such text takes one digest per byte
// and length (57 lengths here); they are finished eight side by side (with
// AVX2 or AVX-512). Before: json 1.35, kv-chain 2.0, punctuation 1.9.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/recall/bench_text.h"
#include "recall/outbound/outbound.h"
#include "recall/search/secrets_record.h"

namespace {

using Clock = std::chrono::steady_clock;

using vorn::bench::Random;
using vorn::bench::fill;

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kAlnum = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789";

struct Shape {
  const char* name;
  std::function<std::string(size_t)> make;
};

std::vector<Shape> shapes() {
  const char* words[] = {"the", "retry", "loop", "backs", "off", "and", "config", "loader",
                         "parses", "every", "file", "twice", "when", "it", "starts"};
  return {
      {"prose",
       [words](size_t n) {
         return fill(n, [words](Random& r) { return std::string(words[r.next() % 15]) + " "; });
       }},
      {"cjk-line",
       [](size_t n) {
         const char* cs[] = {"漢", "語", "字", "文", "書"};
         return fill(n, [cs](Random& r) { return std::string(cs[r.next() % 5]); });
       }},
      {"base64-blob", [](size_t n) { return fill(n, [](Random& r) { return r.text(64, kBase64); }); }},
      {"json",
       [](size_t n) {
         return fill(n, [](Random& r) {
           return "{\"id\":\"" + r.text(12, kAlnum) + "\",\"v\":[1,2,3],\"ok\":true},";
         });
       }},
      {"kv-chain", [](size_t n) { return fill(n, [](Random&) { return std::string("k=v;"); }); }},
      // Last: the gate itself is still slow on this shape.
      {"punctuation", [](size_t n) { return fill(n, [](Random&) { return std::string("(m"); }); }},
  };
}

// A record of `count` values of the lengths credentials have (passwords of
// 8 to 32 characters, tokens of 36 to 72, a few keys' lines of 64).
vorn::SecretsRecord record_of(size_t count) {
  std::optional<vorn::SecretsRecord> r = vorn::new_secrets_record({});
  if (!r) std::abort();
  Random rnd;
  std::vector<vorn::FoundSecret> found;
  for (size_t i = 0; i < count; i++) {
    size_t length = i % 3 == 0 ? 8 + rnd.next() % 25 : i % 3 == 1 ? 36 + rnd.next() % 37 : 64;
    found.push_back({rnd.text(length, kAlnum), "token"});
  }
  vorn::add_to_record(*r, found);
  return *r;
}

double best_seconds(int runs, const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < runs; i++) {
    auto t = Clock::now();
    f();
    best = std::min(best, vorn::bench::ms_since(t) / 1000.0);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  double mb = std::atof(vorn::bench::arg(argc, argv, "--mb", "1"));
  size_t values = std::strtoul(vorn::bench::arg(argc, argv, "--values", "1000"), nullptr, 10);
  int runs = std::atoi(vorn::bench::arg(argc, argv, "--runs", "3"));
  const size_t bytes = static_cast<size_t>(mb * 1024 * 1024);
  vorn::SecretsRecord record = record_of(values);
  std::printf("record of %zu values; texts of %.1f MB; best of %d runs\n", record.found.size(),
              mb, runs);
  std::printf("%-14s %14s %14s %14s %18s %16s\n", "shape", "turn cut s/MB", "whole s/MB",
              "lookup s/MB", "quote+record s/MB", "quote alone s/MB");
  for (const Shape& s : shapes()) {
    std::string text = s.make(bytes);
    std::vector<vorn::Turn> turns = {{"You", text}};
    vorn::SecretsRecord cut = record;
    double whole = best_seconds(runs, [&] { cut.cuts = vorn::cut_conversation(turns, cut.key); });
    double turn = best_seconds(runs, [&] {
      if (!vorn::recorded_turn(cut, 0, text)) std::abort();
    });
    size_t hits = 0;
    double lookup = best_seconds(runs, [&] { hits = vorn::recorded_in(record, text).size(); });
    double quote = best_seconds(runs, [&] {
      vorn::outbound_quote(text, {}, [&](std::string_view hunted) {
        return vorn::recorded_in(record, hunted);
      });
    });
    double alone = best_seconds(runs, [&] { vorn::outbound_quote(text); });
    std::printf("%-14s %14.4f %14.3f %14.3f %18.3f %16.3f%s\n", s.name, turn / mb, whole / mb,
                lookup / mb, quote / mb, alone / mb, hits ? " (values found?)" : "");
    std::fflush(stdout);
  }
  return 0;
}
