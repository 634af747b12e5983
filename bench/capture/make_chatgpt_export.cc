// Writes a synthetic ChatGPT conversations.json of about the given size, in
// the shape real exports have (null times, system and tool nodes, content
// without parts, images among the parts, branches, metadata), for timing
// `vorn-dev import`:
//
//   make_chatgpt_export SIZE_MB FILE
//   /usr/bin/time -v env HOME=$(mktemp -d) vorn-dev import FILE
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Xorshift generator over a fixed starting state, so every run with the same size writes the same
// file. All the helpers below share this state, so the order of their calls decides every value.
uint64_t rng_state = 0x9E3779B97F4A7C15ull;
uint64_t next_random() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state;
}

// These words are pasted straight into JSON string literals, so the quotes are already escaped
// here. The accented letters and the emoji give the importer multibyte UTF-8 to read.
const char* kWords[] = {"the",    "config", "loader", "fails",  "when",   "a",       "path",
                        "has",    "spaces", "résumé", "naïve",  "tests",  "should", "cover",
                        "this",   "edge",   "case",   "and",    "retry",  "logic",   "\\\"quoted\\\"",
                        "déjà",   "vu",     "über",   "mañana", "server", "timeout", "😀"};

// Joins n random words with spaces, but puts the JSON escape for a blank line before words 17, 34
// and so on. An n of 0 gives an empty string.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; i++) {
    if (i) out += (i % 17 == 0) ? "\\n\\n" : " ";
    out += kWords[next_random() % (sizeof kWords / sizeof *kWords)];
  }
  return out;
}

// Formats five random fields as 8-4-4-4-12 hex digits. The fixed 4 and 8 give it the layout of a
// version-4 UUID, and each mask keeps a field within its width.
std::string uuid() {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08" PRIx64 "-%04" PRIx64 "-4%03" PRIx64 "-8%03" PRIx64 "-%012" PRIx64,
                next_random() & 0xffffffff, next_random() & 0xffff, next_random() & 0xfff,
                next_random() & 0xfff, next_random() & 0xffffffffffff);
  return buf;
}

// One entry of the mapping object, keyed by id. An empty parent writes null and an empty child
// writes an empty children array, so a node has at most one child.
std::string node(const std::string& id, const std::string& message, const std::string& parent,
                 const std::string& child) {
  return "\"" + id + "\": {\"id\": \"" + id + "\", \"message\": " + message + ", \"parent\": " +
         (parent.empty() ? "null" : "\"" + parent + "\"") + ", \"children\": [" +
         (child.empty() ? "" : "\"" + child + "\"") + "]}";
}

// Wraps content, which must already be JSON text, in a message object. The time is JSON text too,
// so callers pass "null" for nodes that have no time.
std::string message(const std::string& id, const char* role, const std::string& time,
                    const std::string& content) {
  return "{\"id\": \"" + id + "\", \"author\": {\"role\": \"" + role +
         "\", \"name\": null, \"metadata\": {}}, \"create_time\": " + time +
         ", \"update_time\": null, \"content\": " + content +
         ", \"status\": \"finished_successfully\", \"end_turn\": true, \"weight\": 1.0, "
         "\"metadata\": {\"model_slug\": \"gpt-4o\", \"citations\": [], \"request_id\": \"" +
         uuid() + "\", \"timestamp_\": \"absolute\"}, \"recipient\": \"all\", \"channel\": null}";
}

// Builds a root with no message, then an empty system message, then 4 to 19 user/assistant
// exchanges linked by parent and child ids. prev carries the last assistant id, so the next user
// turn hangs off it, and it ends up as current_node.
std::string conversation(int n, double start) {
  std::string mapping;
  std::string root = uuid(), sys = uuid();
  std::string prev = sys;
  // The root is written with a trailing comma and the system node follows it at the end. Every
  // later node brings its own leading comma, so the object stays valid for any number of
  // exchanges.
  mapping += node(root, "null", "", sys) + ", ";
  double t = start;
  int exchanges = 4 + static_cast<int>(next_random() % 16);
  std::string nodes;
  for (int i = 0; i < exchanges; i++) {
    std::string u = uuid(), a = uuid();
    // Times are in seconds. A user turn comes 30 to 629 s after the previous reply, and its reply
    // comes 5 to 64 s after the user turn.
    t += 30 + static_cast<double>(next_random() % 600);
    // Exchanges 3, 8, 13 and 18 put an image pointer before the text part.
    std::string user_parts = (i % 5 == 3)
        ? "[{\"content_type\": \"image_asset_pointer\", \"asset_pointer\": \"file-service://file-" + uuid() +
              "\", \"size_bytes\": 12345, \"width\": 640, \"height\": 480}, \"" + words(20) + "\"]"
        : "[\"" + words(15 + static_cast<int>(next_random() % 60)) + "\"]";
    nodes += ", " + node(u, message(u, "user", std::to_string(t),
                                    "{\"content_type\": \"text\", \"parts\": " + user_parts + "}"),
                         prev, a);
    if (i % 4 == 2) {  // a tool call: code without parts, then the tool's output
      std::string c = uuid(), o = uuid();
      nodes += ", " + node(c, message(c, "assistant", std::to_string(t + 1),
                                      "{\"content_type\": \"code\", \"language\": \"unknown\", \"text\": \"search(\\\"" +
                                          words(3) + "\\\")\"}"),
                           u, o);
      // The tool output has a null time and lists the final reply a as its child.
      nodes += ", " + node(o, message(o, "tool", "null",
                                      "{\"content_type\": \"tether_browsing_display\", \"result\": \"" + words(40) +
                                          "\", \"summary\": null}"),
                           c, a);
    }
    t += 5 + static_cast<double>(next_random() % 60);
    nodes += ", " + node(a, message(a, "assistant", std::to_string(t),
                                    "{\"content_type\": \"text\", \"parts\": [\"" +
                                        words(60 + static_cast<int>(next_random() % 250)) + "\"]}"),
                         u, "");
    prev = a;
  }
  mapping += node(sys, message(sys, "system", "null", "{\"content_type\": \"text\", \"parts\": [\"\"]}"), root, "");
  mapping += nodes;
  std::string id = uuid();
  return "{\"title\": \"Conversation " + std::to_string(n) + " " + words(4) + "\", \"create_time\": " +
         std::to_string(start) + ", \"update_time\": " + std::to_string(t) + ", \"mapping\": {" + mapping +
         "}, \"moderation_results\": [], \"current_node\": \"" + prev +
         "\", \"plugin_ids\": null, \"conversation_id\": \"" + id +
         "\", \"conversation_template_id\": null, \"gizmo_id\": null, \"is_archived\": false, "
         "\"safe_urls\": [], \"default_model_slug\": \"gpt-4o\", \"id\": \"" + id + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_chatgpt_export SIZE_MB FILE\n");
    return 2;
  }
  // The size is in MiB. A non-numeric argument reads as 0, which writes an empty array.
  uint64_t target = std::strtoull(argv[1], nullptr, 10) * 1024 * 1024;
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  uint64_t written = 0;
  int n = 0;
  std::fputs("[", out);
  // Stops once the count reaches the target, so the file can run past it by up to one
  // conversation. Each conversation starts one hour after the previous one.
  while (written < target) {
    std::string c = conversation(n, 1.6e9 + n * 3600.0);
    if (n) std::fputs(",\n", out);
    std::fwrite(c.data(), 1, c.size(), out);
    // Adds two separator bytes for every conversation, the first included. Trace: the brackets and
    // final newline add 3 bytes and the first conversation has no separator, so the printed count
    // is always one byte below the file's size.
    written += c.size() + 2;
    n++;
  }
  std::fputs("]\n", out);
  std::fclose(out);
  std::printf("%d conversations, %" PRIu64 " bytes\n", n, written);
  return 0;
}
