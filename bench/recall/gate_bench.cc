// The outbound gate on the shapes that make a credential scanner slow: a
// blank-free chain of assignments, many distinct secrets, long Base64 runs
// next to "AWS secret", many web addresses with credentials, long JSON without
// blanks, and chains of vendor prefixes and JWT starts. Each shape is gated at
// a ladder of sizes, each twice the one before, and the ratio of the times printed:
// a gate that is linear costs about twice as much for twice the text. The
// shapes include those that once made the gate quadratic ("(m" repeated,
// "token=" repeated then dots) and the inputs of each detector, decoder and
// multi-line rule at its worst (runs of escapes, unterminated colour codes,
// string literals continued line after line, key begin lines, a long run
// of key material before its end line). A quote gated with 1,000 values
// found elsewhere is timed the same way. Then
// the exits that quote a whole turn are timed on one turn of each shape:
// get_conversation, search_history (a word of the turn searched for) and the
// prompt hook's quoting of that turn, each through vorn-mcp's reply gate.
//
//   gate_bench [--kb 256] [--sizes 128,256,512,1024] [--exit-kb 1024] [--runs 3]
//              [--shapes a,b,...] [--no-exits] [--cpu]
//
// --sizes gives the ladder of sizes in KB (default: --kb and twice it).
//
// Run by hand; figures go to standard output.
//
// Figures (2026-12-17, taskset -c 4-5 on a shared 8-processor guest whose
// load was 5-27 from other work; --sizes 128,256,512,1024 --cpu --runs 3,
// ms of processor time; repeated runs of one shape vary by up to 30 %):
// the steps of every shape from 128K to 1M are 1.6-2.2x in most runs; a
// step of 2.3-3.1x came in one run and not in reruns of three (table-cells
// 3.1 at 128K -> 256K, 1.4 ms then 4.5; entity-runs 2.5-3.1 once, then 2.0;
// joined-literals 2.5 once, then 2.0). escaped-lines, a text of one line
// until it is decoded, has "pwd" in its random letters from 512K on (4
// times at 512K, 14 at 1M, none below), which turns on five rows that need
// that word. They used to read the whole line: 3.7 -> 7.5 -> 22.4 -> 43.0
// ms (2.8-3.3x at 256K -> 512K, --runs 11, load 6). Now a long line is read
// by a row only where its pattern lets a match lie, and the lines that hold
// keywords are found for all rows in one read: 4.1 -> 8.2 -> 16.9 -> 33.4
// ms (1.9-2.2x at each step, four runs of --runs 11); the same text with
// no "p" in its letters steps 2.0-2.1x there, and the gate's instructions
// (callgrind, one gate each way) step 2.04x (that text 1.91x, before 2.68x).
// Before an earlier change such text held ten bytes of fresh memory per
// byte (about 1,000 page faults a gate at 512K, 50 now)
// and went 9.5 -> 48.4 -> 129 ms. key-ids-and-secrets, as before this
// change: 2.0-2.2x, 2.3-2.4x at 512K -> 1M in some runs on a busy
// minute (its 512K run took 34-58 ms across runs). Exits on one turn of
// 1 MB (--sizes 1 --exit-kb 1024 --cpu --runs 2): the slowest is the
// tagged handover of yaml-scalars, 493 ms; get_conversation at most
// 405 ms (yaml-scalars), the quoting exits on a recorded conversation at
// most 192 ms, the hook 333 ms changed and 51 ms recorded
// (distinct-passwords, json-no-blanks).
//
// 2026-12-17, another machine (8 processors, about half as fast per
// processor on the gate, other guests' load making one run of a cell up to
// twice another), taskset -c 6,7, --cpu: one 1 MB gate, best of 5, before
// and after its rows' groups were found by their patterns cut to ASCII and
// a text's first reading again was kept to the lines near a glued mark:
// distinct-passwords 490-570 -> 270-400 ms, yaml-scalars 270-290 -> 145-160,
// quotes-after-name 270-300 -> 150-210, json-no-blanks 270-430 -> 200-360.
// Exits on one 1 MB turn (--sizes 1 --exit-kb 1024 --runs 3), two whole
// runs and six of the slowest shapes alone: most cells under 300 ms, the
// quoting exits on a recorded conversation at most 280 ms and the hook at
// most 45 ms recorded. Over 500 ms in some runs and not in others: the
// changed-conversation exits, get_conversation and handovers of
// distinct-passwords (330-646 ms across runs), get_conversation of
// yaml-scalars (280-586) and of quotes-after-name (275-526), and the
// changed-conversation exits of json-no-blanks (300-526); 10 and 6 cells
// of 384 in the two whole runs. Beside a fuzzer on three other
// processors, long-value and key-ids-and-secrets each had a cell over
// 500 ms too (505-539). The ladder (--sizes 128,256,512,1024 --runs 5,
// quiet): every step 1.5-2.2x (one of three runs of quotes-after-name
// 2.31x at 512K -> 1M, the others 1.98 and 2.16) but key-ids-and-secrets
// from 128K to 256K,
// 2.35-2.40x in three runs (12 -> 28.5 ms; the build before, 2.05-2.12x
// at 18 -> 37 ms), and 2.0-2.1x on from there.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_util.h"
#include "bench/bench_args.h"
#include "bench/recall/bench_text.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "mcp/hook_recall.h"
#include "mcp/protocol.h"
#include "mcp/server_state.h"
#include "recall/handover/handover_export.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/outbound_turns.h"
#include "recall/search/secrets_pass.h"
#include "recall/outbound/outbound.h"
#include "recall/outbound/redact.h"
#include "tests/support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;

using vorn::bench::fill;
using vorn::bench::Random;

constexpr std::string_view kMixed = "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Shape {
  const char* name;
  const char* word;  // a word of the text, searched for
  std::string (*make)(size_t bytes);
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"kv-chain", "k",
       [](size_t n) { return fill(n, [](Random&) { return std::string("k=v="); }); }},
      {"secret-chain", "password",
       [](size_t n) {
         return fill(n, [](Random&) { return std::string("password=Xq7=token="); });
       }},
      {"distinct-passwords", "password",
       [](size_t n) {
         return fill(n, [](Random& r) { return "password=" + r.text(16, kMixed) + "\n"; });
       }},
      {"aws-base64-run", "aws",
       [](size_t n) {
         std::string head = "AWS secret access key follows\n";
         return head + fill(n - head.size(), [](Random& r) { return r.text(4096, kBase64); });
       }},
      {"aws-secrets-near", "aws",
       [](size_t n) {
         return fill(n, [](Random& r) { return "AWS secret " + r.text(40, kBase64) + "\n"; });
       }},
      {"url-credentials", "deploy",
       [](size_t n) {
         return fill(n, [](Random& r) {
           return "https://deploy:" + r.text(14, kMixed) + "@ci.example.org/hook ";
         });
       }},
      {"json-no-blanks", "password",
       [](size_t n) {
         return "[" +
                fill(n,
                     [](Random& r) {
                       return "{\"user\":\"app\",\"password\":\"" + r.text(14, kMixed) +
                              "\",\"token\":\"" + r.text(24, kMixed) + "\"},";
                     }) +
                "]";
       }},
      {"prefix-chain", "sk",
       [](size_t n) { return fill(n, [](Random&) { return std::string("sk-sk_live_ghp_"); }); }},
      {"jwt-starts", "eyJhbGciOiJIUzI1NiJ9",
       [](size_t n) {
         return fill(n, [](Random&) { return std::string("eyJhbGciOiJIUzI1NiJ9."); });
       }},
      // Each word start once searched back over the whole run for a client's name.
      {"mysql-parens", "m",
       [](size_t n) { return fill(n, [](Random&) { return std::string("(m"); }); }},
      // A value's end once trimmed again at every separator.
      {"token-then-dots", "token",
       [](size_t n) {
         std::string half = fill(n / 2, [](Random&) { return std::string("token="); });
         return half + std::string(n - half.size(), '.');
       }},
      {"client-words", "mysql",
       [](size_t n) { return fill(n, [](Random&) { return std::string("mysql -u root -x "); }); }},
      {"long-name", "password",
       [](size_t n) { return std::string(n - 16, 'a') + "password=Xq7vK2mR"; }},
      {"escaped-lines", "n",
       [](size_t n) { return fill(n, [](Random& r) { return "\\n" + r.text(3, kMixed); }); }},
      {"unicode-escapes", "u00",
       [](size_t n) { return fill(n, [](Random&) { return std::string("\\u00"); }); }},
      {"percent-runs", "token",
       [](size_t n) { return fill(n, [](Random&) { return std::string("token%3D%2"); }); }},
      {"open-colour-codes", "m",
       [](size_t n) {
         return fill(n, [](Random&) { return std::string("\x1b[1;32;1;32;1;32"); });
       }},
      {"joined-literals", "ghp",
       [](size_t n) {
         return fill(n, [](Random& r) { return "\"ghp_" + r.text(8, kMixed) + "\"\n  "; });
       }},
      {"key-begins", "key",
       [](size_t n) {
         return fill(n, [](Random& r) {
           return "-----BEGIN PRIVATE KEY-----\n" + r.text(64, kBase64) + "\n";
         });
       }},
      {"key-material-then-end", "key",
       [](size_t n) {
         std::string end = "-----END PRIVATE KEY-----\n";
         return fill(n - end.size(), [](Random& r) { return r.text(64, kBase64) + "\n"; }) + end;
       }},
      {"yaml-scalars", "password",
       [](size_t n) { return fill(n, [](Random&) { return std::string("password: >-\n"); }); }},
      {"table-cells", "password",
       [](size_t n) {
         return "| password " + fill(n, [](Random&) { return std::string("| password "); });
       }},
      // Runs that start a match at every few bytes and never finish one.
      {"key-id-prefixes", "akia",
       [](size_t n) { return fill(n, [](Random&) { return std::string("AKIA"); }); }},
      {"entity-runs", "amp",
       [](size_t n) { return fill(n, [](Random&) { return std::string("&amp;&#x2"); }); }},
      {"backslash-runs", "token",
       [](size_t n) { return "token=" + fill(n, [](Random&) { return std::string("\\\\\\u"); }); }},
      {"password-is-chain", "password",
       [](size_t n) { return fill(n, [](Random&) { return std::string("password is "); }); }},
      {"quotes-after-name", "secret",
       [](size_t n) { return "secret=" + fill(n, [](Random&) { return std::string("\"'`"); }); }},
      {"address-users", "ci",
       [](size_t n) { return fill(n, [](Random&) { return std::string("://ci:x"); }); }},
      {"netrc-words", "machine",
       [](size_t n) {
         return fill(n, [](Random&) { return std::string("machine login password "); });
       }},
      {"long-value", "password",
       [](size_t n) {
         return "password=" + fill(n, [](Random& r) { return r.text(64, kMixed); });
       }},
      {"curl-users", "curl",
       [](size_t n) { return "curl" + fill(n, [](Random&) { return std::string(" -u a:"); }); }},
      {"key-ids-and-secrets", "aws",
       [](size_t n) {
         return fill(n, [](Random& r) {
           return "AKIA" + r.text(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") + "\n" +
                  r.text(40, kBase64) + "\n";
         });
       }},
  };
  return all;
}

// With --cpu the process's processor time is what is timed, not the wall
// clock: on a machine busy with other work the wall clock measures the
// others too, the processor time only this work (the gate runs on the
// calling thread; an exit's helpers are counted with it).
bool cpu_time = false;

double now_ms() {
  if (cpu_time) {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double best_of(int runs, const std::function<void()>& f) {
  double best = 1e18;
  for (int i = 0; i < runs; i++) {
    double t0 = now_ms();
    f();
    best = std::min(best, now_ms() - t0);
  }
  return best;
}

bool wanted(const std::string& list, const char* name) {
  if (list.empty()) return true;
  return ("," + list + ",").find("," + std::string(name) + ",") != std::string::npos;
}

// The gate as get_conversation applies it (the document form, values hunted)
// and as a quote, at each size of the ladder (each twice the one before),
// with the ratio of each time to the one before it.
void scaling(const std::vector<size_t>& kbs, int runs, const std::string& only) {
  std::printf("gate, best of %d, ms%s at each size and the ratio to the size before\n", runs,
              cpu_time ? " of processor time" : "");
  std::printf("%-22s %-9s", "shape", "form");
  for (size_t kb : kbs) std::printf(" %9zuK %6s", kb, "ratio");
  std::printf("\n");
  for (const Shape& s : shapes()) {
    if (!wanted(only, s.name)) continue;
    std::vector<std::string> texts;
    for (size_t kb : kbs) texts.push_back(s.make(kb * 1024));
    for (bool document : {true, false}) {
      std::printf("%-22s %-9s", s.name, document ? "document" : "quote");
      double before = 0;
      for (const std::string& text : texts) {
        double ms = best_of(runs, [&] {
          if (document)
            vorn::outbound_document(text, vorn::kConversationText);
          else
            vorn::outbound_quote(text);
        });
        if (before > 0)
          std::printf(" %10.1f %6.2f", ms, ms / before);
        else
          std::printf(" %10.1f %6s", ms, "");
        before = ms;
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
}

// A quote gated with 1,000 values found elsewhere in its conversation (as a
// record's lookup gives them), at n and 2n bytes of text that holds some.
void hunting(size_t kb, int runs) {
  Random r;
  std::vector<vorn::FoundSecret> known;
  for (int i = 0; i < 1000; i++) known.push_back({"Q" + r.text(19, kMixed), "credential"});
  auto text = [&](size_t bytes) {
    Random w;
    std::string out;
    size_t i = 0;
    while (out.size() < bytes) {
      out += "the words of a turn " + w.text(12, "abcdefghijklmnopqrstuvwxyz") + " ";
      if (++i % 50 == 0) out += known[i % known.size()].value + "\n";
    }
    return out;
  };
  std::string small = text(kb * 1024), large = text(2 * kb * 1024);
  double q1 = best_of(runs, [&] { vorn::outbound_quote(small, known); });
  double q2 = best_of(runs, [&] { vorn::outbound_quote(large, known); });
  std::printf("\nquote with 1,000 known values, ms at %zu KB and %zu KB, and their ratio\n", kb,
              2 * kb);
  std::printf("%-20s %10.1f %10.1f %6.2f\n", "known-values", q1, q2, q2 / q1);
}

const vorn::EmbeddingModel* no_model() { return nullptr; }

// One turn of each shape in an index; each exit that quotes it, timed. The
// quoting exits are timed in two states, each made anew before every run:
// the conversation just changed and not yet recorded (the exit gates it
// whole), and recorded by the credentials pass since (the exit cuts the turn
// by the record). search_history is also timed warm: a server that quoted
// the conversation before keeps what it found.
void exits(size_t kb, int runs, const std::string& only) {
  vorn::testing::TempHome home;
  std::optional<vorn::Db> opened = vorn::open_index();
  if (!opened) {
    std::fprintf(stderr, "gate_bench: no index\n");
    return;
  }
  vorn::ServerState state;
  state.db = std::move(*opened);
  state.model = no_model;
  vorn::Db& db = *state.db;
  std::printf("\nexits on one turn of %zu KB, best of %d, ms%s (vorn-mcp's reply gate included)\n",
              kb, runs, cpu_time ? " of processor time" : "");
  std::printf("  new: the conversation changed since it was recorded; rec: recorded since\n");
  std::printf("%-22s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "shape", "get_conv",
              "search", "search", "search", "relevant", "relevant", "conv.s", "conv.s", "hook",
              "hook", "handover");
  std::printf("%-22s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "", "", "new", "rec", "warm",
              "new", "rec", "new", "rec", "new", "rec", "md/tag");
  int n = 0;
  for (const Shape& s : shapes()) {
    if (!wanted(only, s.name)) continue;
    std::string id = "bench-" + std::to_string(n++);
    vorn::Session session;
    session.session_id = id;
    session.source = "claude-code";
    session.title = std::string("A pasted ") + s.name;
    session.project = "bench";
    session.project_path = "/work/bench";
    session.ended_at = 1717000000000;
    std::vector<vorn::Turn> turns = {{"You", "here is what the tool printed, " + s.make(kb * 1024)},
                                     {"Assistant", "Noted."}};
    session.turns = static_cast<uint32_t>(turns.size());
    if (!vorn::put_session(db, session) || !vorn::put_messages(db, id, turns, "bench")) {
      std::fprintf(stderr, "gate_bench: could not store %s\n", s.name);
      continue;
    }
    // The conversation changed (its last turn rewritten), and recorded or not.
    int changes = 0;
    auto change = [&](bool recorded) {
      turns.back().body = "Noted. " + std::to_string(++changes);
      if (!vorn::put_messages(db, id, turns, "bench"))
        std::fprintf(stderr, "gate_bench: could not change %s\n", s.name);
      if (recorded) vorn::record_secrets_pass(db);
    };
    // Best of the runs, each timed after the conversation was put in the state.
    auto in_state = [&](bool recorded, const std::function<void()>& f) {
      double best = 1e18;
      for (int i = 0; i < runs; i++) {
        change(recorded);
        double t0 = now_ms();
        f();
        best = std::min(best, now_ms() - t0);
      }
      return best;
    };
    auto call = [&](const char* tool, const vorn::json& args) {
      vorn::json params = {{"name", tool}, {"arguments", args}};
      vorn::json reply = vorn::handle_request(state, "tools/call", 1, &params);
      if (reply.contains("error")) std::fprintf(stderr, "gate_bench: %s failed\n", tool);
    };
    auto hook = [&] {
      std::vector<vorn::VectorCandidate> candidates = {vorn::VectorCandidate{{id, 0}, 0, 1.0f}};
      vorn::RecallWalk walk;
      walk.candidates = &candidates;
      std::vector<vorn::RecallPassage> passages;
      while (std::optional<vorn::RecallPassage> p = vorn::recall_passages(walk, db))
        passages.push_back(std::move(*p));
      vorn::hook_output(vorn::recall_text(passages));
    };
    // The app's search_conversations: hits quoted through a reader of their own.
    auto conversations_search = [&] {
      std::vector<vorn::SearchHit> found = vorn::hybrid_search(db, nullptr, s.word, std::nullopt, 60);
      vorn::OutboundTurns quoting(db);
      vorn::ordered_json hits = vorn::ordered_json::array();
      for (vorn::SearchHit& h : found) {
        if (!quoting.redact_hit(h, s.word)) continue;
        hits.push_back(vorn::ordered_json{{"title", quoting.title(h.session_id, h.title)},
                                          {"snippet", h.snippet}});
      }
      vorn::outbound_json(hits);
    };
    auto handover = [&](bool markdown) {
      if (!vorn::build_handover(&db, id, session.source, "", "today", session.project, markdown))
        std::fprintf(stderr, "gate_bench: no handover of %s\n", s.name);
    };
    vorn::json search_args = {{"query", s.word}};
    double conversation = best_of(runs, [&] { call("get_conversation", {{"session_id", id}}); });
    double search_new = in_state(false, [&] { call("search_history", search_args); });
    double search_rec = in_state(true, [&] { call("search_history", search_args); });
    double search_warm = best_of(runs, [&] { call("search_history", search_args); });
    double relevant_new = in_state(false, [&] { call("find_relevant", search_args); });
    double relevant_rec = in_state(true, [&] { call("find_relevant", search_args); });
    double conv_new = in_state(false, conversations_search);
    double conv_rec = in_state(true, conversations_search);
    double hook_new = in_state(false, hook);
    double hook_rec = in_state(true, hook);
    double handover_md = best_of(runs, [&] { handover(true); });
    double handover_tag = best_of(runs, [&] { handover(false); });
    size_t quoted = 0;
    {
      std::vector<vorn::VectorCandidate> candidates = {vorn::VectorCandidate{{id, 0}, 0, 1.0f}};
      vorn::RecallWalk walk;
      walk.candidates = &candidates;
      while (vorn::recall_passages(walk, db)) quoted++;
    }
    std::printf("%-22s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f%s\n",
                s.name, conversation, search_new, search_rec, search_warm, relevant_new,
                relevant_rec, conv_new, conv_rec, hook_new, hook_rec, handover_md, handover_tag,
                quoted ? "" : " (hook: not quoted, machine text)");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t kb = std::strtoul(vorn::bench::arg(argc, argv, "--kb", "256"), nullptr, 10);
  size_t exit_kb = std::strtoul(vorn::bench::arg(argc, argv, "--exit-kb", "1024"), nullptr, 10);
  int runs = std::atoi(vorn::bench::arg(argc, argv, "--runs", "3"));
  std::string only = vorn::bench::arg(argc, argv, "--shapes", "");
  bool no_exits = false;
  for (int i = 1; i < argc; i++) {
    no_exits = no_exits || std::string(argv[i]) == "--no-exits";
    cpu_time = cpu_time || std::string(argv[i]) == "--cpu";
  }
  std::vector<size_t> kbs;
  for (std::string_view list = vorn::bench::arg(argc, argv, "--sizes", ""); !list.empty();) {
    size_t comma = std::min(list.find(','), list.size());
    kbs.push_back(std::strtoul(std::string(list.substr(0, comma)).c_str(), nullptr, 10));
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  if (kbs.empty()) kbs = {kb, 2 * kb};
  scaling(kbs, runs, only);
  if (only.empty()) hunting(kb, runs);
  if (!no_exits) exits(exit_kb, runs, only);
  return 0;
}
