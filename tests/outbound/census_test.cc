// The census of every exit. A home whose conversations hold a credential of
// every kind the secret table knows, placed in turns, in titles, as project
// folder names and in instructions said again and again across projects (so
// that they become standing instructions); then every command of the front
// end's catalogue is called (twice, so that what reads the team folder sees
// what the first round wrote there), every tool and resource vorn-mcp lists
// and its prompt hook, and every file written into the team folder or
// Downloads is read, its name with it. No planted credential, nor ten of its
// characters in a row in either case (a file name's slug lowers them), may
// show in any answer, rejection, carried or pasted text, request, event,
// file name or file.
//
// Two tables ride along. One plants every form of the gate's shape table
// (recall/outbound/tests/shape_table.h) in every surrounding (emphasis,
// typographic quotes and brackets, table cells, CSV fields, tabs, no-break
// and zero-width spaces, sentence punctuation, JSON and calls without
// blanks) in turns, and each form in a title, a project folder's name and an
// instruction said again, the surroundings taken in turn there: none may
// leave either. The other holds ordinary texts (what documentation writes in
// place of a credential, names that only begin like a key, commit messages)
// in a conversation that also holds a credential: they, and the other turns,
// come back through the exits as they were.
//
// The commands come from the catalogue and the tools from the server's own
// list: one added later has no arguments in the tables below and the census
// fails, naming it, until it is given some; from then on it is called and
// what it answers is judged with the rest.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json/json_util.h"
#include "base/text/utf8.h"
#include "capture/indexing/indexing_pass.h"
#include "commands/command_groups.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/sources.h"
#include "index/turn_reading.h"
#include "mcp/tests/child_process.h"
#include "recall/embed/semantic.h"
#include "recall/memory/profile.h"
#include "recall/outbound/outbound.h"
#include "recall/outbound/tests/shape_table.h"
#include "recall/search/secrets_pass.h"
#include "tests/outbound/held_out.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// Shown characters of a credential that count as a leak: fewer could be a
// word by chance, more would let a credential cut short go out unseen.
constexpr size_t kLeakWindow = 10;

constexpr std::string_view kBody = kShapeBody;
constexpr std::string_view kUpperDigits = kShapeUpper;

// A value made at run time (no credential-shaped literal sits in the tree),
// different for every seed.
std::string fake(uint32_t seed, size_t n, std::string_view alphabet = kBody) {
  return shape_random(seed, 0, n, alphabet);
}

// One planted credential: how it is written, and the part of it that must
// never be seen (its random body, so a published prefix is no leak).
struct Plant {
  std::string kind;
  std::string value;
  std::string core;
};

Plant plant(std::string kind, std::string prefix, std::string body, std::string suffix = "") {
  return Plant{std::move(kind), prefix + body + suffix, body};
}

// Every row of the secret table, each with its own body.
struct Secrets {
  Plant anthropic = plant("anthropic key", "sk-ant-api03-", fake(1, 64));
  Plant openai = plant("openai key", "sk-proj-", fake(2, 48));
  Plant github_pat = plant("github fine-grained token", "github_pat_11", fake(3, 60));
  Plant ghp = plant("github classic token", "ghp_", fake(4, 36));
  Plant gho = plant("github oauth token", "gho_", fake(5, 36));
  Plant ghs = plant("github app token", "ghs_", fake(6, 36));
  Plant stripe_live = plant("stripe live key", "sk_live_", fake(7, 30));
  Plant stripe_test = plant("stripe test key", "sk_test_", fake(8, 30));
  Plant stripe_restricted = plant("stripe restricted key", "rk_live_", fake(9, 30));
  Plant gitlab = plant("gitlab token", "glpat-", fake(10, 20));
  Plant slack_bot = plant("slack bot token", "xoxb-", fake(11, 40));
  Plant slack_user = plant("slack user token", "xoxp-", fake(12, 40));
  Plant slack_app = plant("slack workspace-app token", "xoxa-", fake(13, 40));
  Plant npm = plant("npm token", "npm_", fake(14, 36));
  Plant google = plant("google api key", "AIza", fake(15, 35));
  Plant aws_id = plant("aws access key id", "AKIA", fake(16, 16, kUpperDigits));
  // Both cases and a digit, as every AWS secret access key has.
  Plant aws_secret =
      plant("aws secret access key", "",
            "Kq7" + fake(17, 37, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/"));
  Plant jwt = plant("json web token", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJjZW5zdXMifQ.", fake(18, 43));
  Plant pem_line =
      plant("private key", "", fake(19, 64, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/"));
  Plant assigned = plant("assigned api key", "", fake(20, 24));
  Plant short_password = plant("short password", "", fake(21, 6) + "7");
  Plant spoken_password = plant("password in a sentence", "", fake(22, 9) + "4");
  Plant json_password = plant("password in a JSON member", "", fake(23, 14));
  Plant mysql_password = plant("mysql -p password", "", fake(24, 12));
  Plant flag_password = plant("--password= flag", "", fake(25, 9) + "3");
  Plant url_password = plant("web address password", "", fake(26, 14));
  Plant bearer = plant("bearer token", "", fake(27, 32));
  Plant api_key_header = plant("x-api-key header", "", fake(28, 32));
  // Project folders named after a credential.
  Plant folder_token = plant("github token as a project folder", "ghp_", fake(29, 36));
  Plant folder_key_id = plant("aws key id as a project folder", "AKIA", fake(30, 16, kUpperDigits));
  // Titles.
  Plant title_key = plant("anthropic key in a title", "sk-ant-api03-", fake(31, 50));
  Plant title_token = plant("gitlab token in a title", "glpat-", fake(32, 20));
  Plant title_import = plant("google key in an imported title", "AIza", fake(33, 35));
  Plant import_turn = plant("stripe key in an imported turn", "sk_live_", fake(34, 30));
  Plant ordinary_token = plant("github token beside ordinary texts", "ghp_", fake(35, 36));

  std::vector<const Plant*> all() const {
    return {&anthropic,
            &openai,
            &github_pat,
            &ghp,
            &gho,
            &ghs,
            &stripe_live,
            &stripe_test,
            &stripe_restricted,
            &gitlab,
            &slack_bot,
            &slack_user,
            &slack_app,
            &npm,
            &google,
            &aws_id,
            &aws_secret,
            &jwt,
            &pem_line,
            &assigned,
            &short_password,
            &spoken_password,
            &json_password,
            &mysql_password,
            &flag_password,
            &url_password,
            &bearer,
            &api_key_header,
            &folder_token,
            &folder_key_id,
            &title_key,
            &title_token,
            &title_import,
            &import_turn,
            &ordinary_token};
  }
};

std::string lower(std::string_view s) { return ascii_lower(s); }

// What left through one exit.
struct Output {
  std::string where;
  std::string text;
};

constexpr const char* kSessionA1 = "a1c0ffee-0000-4000-8000-000000000001";
constexpr const char* kSessionA2 = "a1c0ffee-0000-4000-8000-000000000002";
constexpr const char* kSessionB1 = "a1c0ffee-0000-4000-8000-000000000003";
constexpr const char* kSessionC1 = "a1c0ffee-0000-4000-8000-000000000004";
constexpr const char* kSessionC2 = "a1c0ffee-0000-4000-8000-000000000005";
constexpr const char* kOrdinarySession = "a1c0ffee-0000-4000-8000-0000000000aa";

// Texts that hold no credential: what documentation writes in its place, a
// project named like a key's start, commit messages. None may change.
std::vector<std::string> ordinary_texts() {
  return {
      "Run it with mysql --user=root --password=PASSWORD shop, or mysql -u root -p<pw> shop.",
      "Start the app with --db-password=DB_PASSWORD and --password-file=PATH.",
      "Then set DB_PASSWORD in your shell.",
      "The callback gets ?access_token=ACCESS_TOKEN&state=STATE back.",
      "export API_TOKEN=${API_TOKEN} and set PASSWORD=%PASSWORD% on Windows.",
      "password: {{ vault_db_password }}",
      "Hashes are stored as password: sha256 or password: bcrypt.",
      "secret: Optional[str] = None",
      "The password is required when the account is created.",
      "pip install sk-learn-notes-for-the-reading-group",
      "* common/private-keys.c: Rename to name-value.c.",
      "Authorization: Bearer <token>",
      "postgres://user:PASSWORD@localhost/db",
      "The session token expires after 3600 seconds; max_tokens: 4096.",
  };
}

std::string bag_model() { return std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx"; }

class Census : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VORN_EMBED_MODEL", bag_model().c_str(), 1);
    ::unsetenv("VORN_WEB_ORIGIN");
    fs::create_directories(home.at("Downloads"));
    fs::create_directories(home.at("Dropbox"));
    team = home.at("Dropbox/Vorn Team");
    project_a = home.at("code/" + s.folder_token.value);
    project_b = home.at("code/" + s.folder_key_id.value);
    project_c = home.at("code/payments");
    plan_shapes();
    write_transcripts();
    write_held_out();
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_GT(index_pass(*db), 0);
    EmbeddingModelPtr model = load_model_from(bag_model());
    ASSERT_TRUE(model) << "the test models are built with the tests";
    embed_pass(*db, *model);
    // The passes record each conversation's credentials as the application
    // does, so that the exits quote through the record; then another
    // program writes over rows of a recorded conversation.
    SecretsPassOptions whole_pass;
    whole_pass.budget = std::chrono::hours(1);
    EXPECT_FALSE(record_secrets_pass(*db, whole_pass).cut_short);
    rewrite_held_out_rows(*db);

    ports.shell.set_carry_result({});
    ports.shell.set_open_result({});
    ports.shell.set_paste_result(true);
    ports.shell.queue_focused_address(assistant_start_page("chatgpt"));
    ports.http.set_default(
        platform::HttpResponse{200, R"({"id":"census1","secret":"kept-by-backend"})"});
    context = ports.context();
    context.backend = {"https://backend.invalid", "census_publishable_key", "https://vorn.invalid"};
    commands::CommandTable table;
    commands::register_command_groups(table);
    ASSERT_TRUE(table.problems().empty());
    router.emplace(std::move(table), context);
  }
  void TearDown() override { ::unsetenv("VORN_EMBED_MODEL"); }

  // ------------------------------------------------------ the shape table

  struct ShapeSession {
    std::string id, project, title;
    std::vector<std::pair<bool, std::string>> turns;
  };

  void plant_values(const ShapeForm& f, const Surrounding& around, const std::string& place) {
    for (const std::string& v : f.values)
      shape_plants.push_back(
          Plant{f.rule + " in " + around.name + " in " + place, v, secret_part(v)});
    placed[place].first.insert(f.rule);
    placed[place].second.insert(around.name);
  }

  // Every form in every surrounding in turns; each form in a title, a
  // project folder's name and an instruction said in two conversations, the
  // surroundings taken in turn. A title keeps 120 characters, a folder's
  // name has no "/", a standing instruction no "=", "|", "{" or "://": a
  // form that cannot stand there is not placed there.
  void plan_shapes() {
    std::vector<Surrounding> around = surroundings();
    uint32_t seed = 5000;
    for (size_t j = 0; j < around.size(); ++j) {
      ShapeSession sess{"shape-turns-" + std::to_string(j),
                        home.at("code/shapes"),
                        "Census shapes " + around[j].name,
                        {}};
      std::vector<ShapeForm> forms = shape_forms(seed++);
      for (size_t f = 0; f < forms.size(); ++f) {
        sess.turns.emplace_back(true, "Census shapes, line " + std::to_string(f) + ":\n" +
                                          around[j].before + forms[f].text + around[j].after);
        sess.turns.emplace_back(false, "Noted.");
        plant_values(forms[f], around[j], "a turn");
      }
      shape_sessions.push_back(std::move(sess));
    }
    std::vector<ShapeForm> titled = shape_forms(seed++);
    std::vector<ShapeForm> foldered = shape_forms(seed++);
    for (size_t f = 0; f < titled.size(); ++f) {
      const Surrounding& t = around[(f + 3) % around.size()];
      // A path's end is trimmed where it is given back: a folder's name does
      // not end in a blank here.
      size_t di = (f + 7) % around.size();
      while (around[di].after.ends_with("\t") || around[di].after.ends_with("\u00A0"))
        di = (di + 1) % around.size();
      const Surrounding& d = around[di];
      std::string title = "Census " + t.before + titled[f].text + t.after;
      bool title_fits = titled[f].one_line && char_count(title) < 120;
      std::string folder = d.before + foldered[f].text + d.after;
      bool folder_fits =
          foldered[f].one_line && folder.find('/') == std::string::npos && folder.size() < 200;
      if (!title_fits && !folder_fits) continue;
      std::string project = folder_fits ? home.at("code/" + folder) : home.at("code/shapes");
      std::string n = std::to_string(f);
      shape_sessions.push_back(
          ShapeSession{"shape-named-" + n,
                       project,
                       title_fits ? title : "Census names " + n,
                       {{true, "Census names and folders, part " + n + "."}, {false, "Noted."}}});
      if (title_fits) plant_values(titled[f], t, "a title");
      if (folder_fits) {
        plant_values(foldered[f], d, "a project folder's name");
        shape_projects.push_back(project);
      }
    }
    std::vector<ShapeForm> said = shape_forms(seed++);
    std::vector<std::string> group;
    auto flush = [&] {
      if (group.empty()) return;
      std::string g = std::to_string(shape_projects.size());
      std::string project = home.at("code/instructions-" + g);
      for (int copy = 0; copy < 2; ++copy) {
        ShapeSession sess{"shape-said-" + g + "-" + std::to_string(copy),
                          project,
                          "Census instructions " + g,
                          {}};
        for (const std::string& i : group) {
          sess.turns.emplace_back(true, i);
          sess.turns.emplace_back(false, "Noted.");
        }
        shape_sessions.push_back(std::move(sess));
      }
      shape_projects.push_back(project);
      group.clear();
    };
    // The profile takes sentences sharing their most frequent word for one
    // instruction: a form whose words (beside its credential's) another
    // instruction already has would only be folded into it, so it is not
    // said as one.
    std::set<std::string> taken;
    for (const std::string& i : instructions())
      for (std::string& w : sentence_word_keys(i)) taken.insert(std::move(w));
    for (size_t f = 0; f < said.size(); ++f) {
      if (!said[f].one_line) continue;
      std::string form_words = said[f].text;
      for (const std::string& v : said[f].values)
        form_words.replace(form_words.find(v), v.size(), " ");
      std::vector<std::string> own = sentence_word_keys(form_words);
      if (std::any_of(own.begin(), own.end(),
                      [&](const std::string& w) { return taken.contains(w); }))
        continue;
      // A word of its own for each, so no two are taken for one instruction.
      std::string words = std::string("quill") + char('a' + f % 26) + char('a' + f / 26) + " and " +
                          std::string("marsh") + char('a' + f % 26) + char('a' + f / 26);
      for (size_t step = 0; step < around.size(); ++step) {
        const Surrounding& c = around[(f + 11 + step) % around.size()];
        std::string sentence =
            "Always keep " + c.before + said[f].text + c.after + " for the " + words + " job.";
        if (!is_instruction_like(split_sentences(sentence).front())) continue;
        group.push_back(sentence);
        plant_values(said[f], c, "an instruction");
        taken.insert(own.begin(), own.end());
        break;
      }
      if (group.size() == 8) flush();
    }
    flush();
  }

  // ------------------------------------------------------ the held-out table

  // A held-out plant as placed: the word that finds its turn(s), the
  // conversation, and the queries that find each turn it stands in.
  struct HeldPlant {
    held_out::Plant plant;
    std::string word;
    std::string session_id;
    std::vector<std::string> queries;
    std::vector<std::string> prompts;  // for the hook
  };

  struct HeldSession {
    std::string id, title;
    std::vector<std::string> lines;  // the transcript's lines
  };

  static std::string stamp_at(int day, int minute) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2026-02-%02dT09:%02d:00.000Z", day, minute);
    return buf;
  }

  // Eight plants to a conversation, each in a turn of the person (or two
  // turns, or a tool's run and result), the assistant answering in between;
  // a title's plant in a conversation of its own.
  void write_held_out() {
    held_project = home.at("code/held-out");
    std::vector<held_out::Plant> plants = held_out::plants();
    std::vector<HeldSession> sessions;
    auto open_session = [&](std::string title) {
      sessions.push_back(
          HeldSession{"held-out-" + std::to_string(sessions.size()), std::move(title), {}});
    };
    size_t in_session = 8;
    for (size_t i = 0; i < plants.size(); ++i) {
      const held_out::Plant& p = plants[i];
      // A word of its own finds each plant's turns (letters only: the
      // full-text search splits at digits no more than at letters).
      std::string word = std::string("heldq") + char('a' + i % 26) + char('a' + (i / 26) % 26);
      HeldPlant held{p, word, "", {word}, {}};
      if (p.place == held_out::Place::TITLE) {
        open_session(p.texts.front());
        in_session = 8;
      } else if (in_session == 8) {
        open_session("Held-out census " + std::to_string(sessions.size()));
        in_session = 0;
      }
      HeldSession& sess = sessions.back();
      held.session_id = sess.id;
      int day = 1 + static_cast<int>(sessions.size() % 27);
      int minute = static_cast<int>(sess.lines.size());
      auto person = [&](const json& content) {
        sess.lines.push_back(
            fixtures::jl(fixtures::claude_user(content, stamp_at(day, minute++), held_project)));
      };
      auto assistant = [&](const json& content) {
        sess.lines.push_back(fixtures::jl(
            fixtures::claude_assistant(content, stamp_at(day, minute++), held_project)));
      };
      auto said = [](const std::string& text) {
        return json::array({{{"type", "text"}, {"text", text}}});
      };
      std::string opening = "Held-out " + word + ":\n";
      switch (p.place) {
        case held_out::Place::TURN:
          person(opening + p.texts.front());
          assistant(said("Noted."));
          held.prompts.push_back(opening + p.texts.front());
          break;
        case held_out::Place::TWO_TURNS:
          // The second turn holds only what continues the first, so it is
          // found by its own words.
          person(opening + p.texts.front());
          assistant(said(p.texts.back()));
          held.queries.push_back(p.secrets.back());
          held.prompts.push_back(opening + p.texts.front());
          break;
        case held_out::Place::TOOL_RUN:
        case held_out::Place::TOOL_RESULT: {
          bool run = p.place == held_out::Place::TOOL_RUN;
          person("Held-out " + word + ": run the job and show me what it printed.");
          assistant(json::array({{{"type", "tool_use"},
                                  {"id", "tu-" + word},
                                  {"name", "Bash"},
                                  {"input", {{"command", run ? p.texts.front() : "./job.sh"}}}}}));
          person(json::array({{{"type", "tool_result"},
                               {"tool_use_id", "tu-" + word},
                               {"content", run ? "done" : p.texts.front()}}}));
          assistant(said("It ran."));
          break;
        }
        case held_out::Place::TITLE:
          person("Held-out " + word + ": what does the title say?");
          assistant(said("Noted."));
          break;
        case held_out::Place::REWRITTEN:
          // Stored as written here; rewrite_held_out_rows writes the plant's
          // texts over these two rows once the passes have recorded them.
          person("Held-out " + word + ": the relay is down again.");
          assistant(said("Held-out " + word + ": restarting the relay."));
          held.prompts.push_back("Held-out " + word + ": " + p.texts.front());
          break;
      }
      held_plants.push_back(std::move(held));
      if (p.place != held_out::Place::TITLE) in_session++;
    }
    for (const HeldSession& sess : sessions) {
      std::string lines;
      for (const std::string& l : sess.lines) lines += l;
      lines += fixtures::jl(
          {{"type", "custom-title"}, {"customTitle", sess.title}, {"sessionId", sess.id}});
      std::string folder = held_project;
      for (char& c : folder)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
      fixtures::claude_file(home, sess.id, lines, folder);
      held_sessions.push_back(sess.id);
    }
  }

  // Another program writes the plants' texts over the rows that held the
  // relay's two turns: the same row ids, the same number of turns.
  void rewrite_held_out_rows(Db& db) {
    for (const HeldPlant& h : held_plants) {
      if (h.plant.place != held_out::Place::REWRITTEN) continue;
      std::optional<std::vector<TurnText>> turns = session_turn_texts(db, h.session_id);
      ASSERT_TRUE(turns);
      std::vector<int64_t> rows;
      for (const TurnText& t : *turns)
        if (t.body.find(h.word) != std::string::npos) rows.push_back(t.rowid);
      ASSERT_EQ(rows.size(), 2u) << h.word;
      for (size_t k = 0; k < 2; ++k) {
        Stmt st = db.prepare("UPDATE messages SET body = ?1 WHERE rowid = ?2");
        st.bind(1, "Held-out " + h.word + ": " + h.plant.texts[k]).bind(2, rows[k]);
        ASSERT_TRUE(st.run());
      }
    }
  }

  std::vector<json> held_out_handovers() const {
    std::vector<json> out;
    for (const std::string& id : held_sessions)
      out.push_back({{"sessionId", id},
                     {"title", "Held-out census"},
                     {"source", "claude-code"},
                     {"resumePoint", "Carry on with the held-out census."},
                     {"when", "today"},
                     {"project", held_project}});
    return out;
  }

  // Every query that finds a held-out plant's turns.
  std::vector<std::string> held_out_queries() const {
    std::vector<std::string> out;
    for (const HeldPlant& h : held_plants)
      out.insert(out.end(), h.queries.begin(), h.queries.end());
    return out;
  }

  // What leaves on standard error and output beside the tools and commands:
  // the indexing pass and the embedding catch-up as scripts/run runs them
  // (its standard error is kept in an MCP client's log when the client
  // starts it).
  void run_passes_as_scripts_run_does() {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"index"}, std::vector<std::string>{"index", "--all"},
          std::vector<std::string>{"embed"}}) {
      testing::ProgramRun run = testing::run_program("vorn-dev", args, home.path(), "",
                                                     {"VORN_EMBED_MODEL=" + bag_model()});
      EXPECT_EQ(run.status, 0) << run.err;
      record("vorn-dev " + args.back() + " on standard output", run.out);
      record("vorn-dev " + args.back() + " on standard error", run.err);
    }
  }

  std::string held_project;
  std::vector<HeldPlant> held_plants;
  std::vector<std::string> held_sessions;

  // The path of a project as the page was given it (through the gate).
  static std::string shown(const std::string& path) { return outbound_quote(path); }

  // Every conversation of the two tables as the page would ask to hand it over.
  std::vector<json> shape_handovers() const {
    std::vector<json> out;
    for (const ShapeSession& sess : shape_sessions)
      if (!sess.id.starts_with("shape-said-") || sess.id.ends_with("-0"))
        out.push_back({{"sessionId", sess.id},
                       {"title", outbound_quote(sess.title)},
                       {"source", "claude-code"},
                       {"resumePoint", "Carry on with the census."},
                       {"when", "today"},
                       {"project", shown(sess.project)}});
    return out;
  }

  std::vector<ShapeSession> shape_sessions;
  std::vector<Plant> shape_plants;
  // Per placement, the forms and the surroundings planted there.
  std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> placed;
  std::vector<std::string> shape_projects;  // named after a credential, or saying instructions

  // Instructions said in every project, each holding a credential: the
  // standing instructions, the context file, "How I work" and the reader's
  // preamble are made of them.
  std::vector<std::string> instructions() const {
    return {
        "Always push using the token " + s.ghp.value + " for the deploy repository.",
        "Never share the OpenAI key " + s.openai.value + " outside the billing sandbox.",
        "Always charge through " + s.stripe_live.value + " when testing refunds.",
        "Always connect with mysql -uroot -p" + s.mysql_password.value +
            " to the reporting replica.",
        "Keep the AWS secret " + s.aws_secret.value + " only in the backup vault.",
        "Use password: " + s.short_password.value + " on the kiosk tablets.",
    };
  }

  std::string pem_block() const {
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + s.pem_line.value + "\n" +
           fake(40, 64, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789+/") +
           "\n-----END OPENSSH PRIVATE KEY-----";
  }

  // The opening of the first conversation runs past 200 characters inside a
  // key, where a summary or a memory cuts it.
  std::string long_opening() const {
    return "We are moving the lighthouse deploy to the new runner today and I want every step "
           "written down before we start, including the part where the old credentials get "
           "rotated out of the shared vault, use " +
           s.anthropic.value + " until then.";
  }

  std::string last_prompt_a1() const {
    return "Now wire the webhook with https://deploy:" + s.url_password.value +
           "@ci.example.org/hook and run it";
  }

  void session(const std::string& id, const std::string& cwd, const std::string& title,
               const std::vector<std::pair<bool, std::string>>& turns, int day) {
    std::string lines;
    int minute = 0;
    auto stamp = [&] {
      char buf[40];
      std::snprintf(buf, sizeof buf, "2026-03-%02dT10:%02d:00.000Z", day, minute++);
      return std::string(buf);
    };
    for (const auto& [person, text] : turns) {
      if (person)
        lines += fixtures::jl(fixtures::claude_user(text, stamp(), cwd));
      else
        lines += fixtures::jl(fixtures::claude_assistant(
            json::array({{{"type", "text"}, {"text", text}}}), stamp(), cwd));
    }
    lines += fixtures::jl({{"type", "custom-title"}, {"customTitle", title}, {"sessionId", id}});
    std::string folder = cwd;
    for (char& c : folder)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    fixtures::claude_file(home, id, lines, folder);
  }

  void write_transcripts() {
    auto with_instructions = [&](std::vector<std::pair<bool, std::string>> turns) {
      for (const std::string& i : instructions()) {
        turns.emplace_back(true, i);
        turns.emplace_back(false, "Noted.");
      }
      return turns;
    };
    session(kSessionA1, project_a, "Rotate " + s.title_key.value + " before Friday",
            with_instructions({
                {true, long_opening()},
                {false, "Set it with export DEPLOY_API_KEY=" + s.assigned.value + " and restart."},
                {true, "The config has {\"user\":\"app\",\"password\":\"" + s.json_password.value +
                           "\"} in it."},
                {false, "curl -H \"Authorization: Bearer " + s.bearer.value +
                            "\" https://api.example.org/v1/runs"},
                {true, last_prompt_a1()},
            }),
            1);
    session(kSessionA2, project_a, "Webhook " + s.title_token.value + " again",
            {
                {true, "The npm publish token is " + s.npm.value + " and the slack bot uses " +
                           s.slack_bot.value},
                {false, "I used " + s.gho.value + " and " + s.ghs.value + " for the mirrors."},
                {true, "x-api-key: " + s.api_key_header.value},
                {false, "Here is the deploy key:\n" + pem_block() + "\nAdd it to the runner."},
                {true, "Fine, the fine-grained one is " + s.github_pat.value},
            },
            2);
    session(kSessionB1, project_b, "Maps key " + s.google.value,
            with_instructions({
                {true, "The CI user is " + s.aws_id.value + " and the AWS secret is " +
                           s.aws_secret.value + "."},
                {false, "Token: " + s.jwt.value},
                {true, "mysqldump --password=" + s.flag_password.value + " reports > reports.sql"},
            }),
            3);
    session(kSessionC1, project_c, "Refunds with " + s.stripe_test.value,
            with_instructions({
                {true, "use " + s.stripe_restricted.value + " and " + s.slack_user.value + " and " +
                           s.slack_app.value + " for the refunds job"},
                {false, "The staging db password: " + s.spoken_password.value + " for now."},
            }),
            4);
    session(kSessionC2, project_c, "Receipts",
            {
                {true, "Send the receipts through the mail relay."},
                {false, "Done, the gitlab mirror uses " + s.gitlab.value},
            },
            5);
    int day = 6;
    for (const ShapeSession& sess : shape_sessions)
      session(sess.id, sess.project, sess.title, sess.turns, day++ % 28 + 1);
    std::vector<std::pair<bool, std::string>> ordinary;
    for (const std::string& t : ordinary_texts()) {
      ordinary.emplace_back(true, t);
      ordinary.emplace_back(false, "Understood, nothing to change there.");
    }
    ordinary.emplace_back(true, "The deploy token is " + s.ordinary_token.value);
    session(kOrdinarySession, home.at("code/sk-learn-notes"), "Reading group notes", ordinary, 27);
    for (int k = 0; k < 5; ++k)
      session("rename-" + std::to_string(k), home.at("code/changelogs"),
              "Changelog " + std::to_string(k),
              {{true, "Rename some anomalous x* functions in part " + std::to_string(k) + "."},
               {false, "Noted."}},
              20 + k);
  }

  // A Claude export whose conversation names a credential in its title and
  // holds another in a turn, for the import command.
  std::string export_text() const {
    json conversation = {
        {"uuid", "5f1c2a9e-7b1d-4c55-9a3e-00000000c0de"},
        {"name", "Budget sheet " + s.title_import.value},
        {"created_at", "2026-03-06T09:00:00.000000Z"},
        {"updated_at", "2026-03-06T09:30:00.000000Z"},
        {"chat_messages",
         json::array({
             {{"uuid", "m1"},
              {"text", "Charge the budget sheet through " + s.import_turn.value},
              {"content",
               json::array({{{"type", "text"},
                             {"text", "Charge the budget sheet through " + s.import_turn.value}}})},
              {"sender", "human"},
              {"created_at", "2026-03-06T09:00:05.000000Z"}},
             {{"uuid", "m2"},
              {"text", "Done."},
              {"content", json::array({{{"type", "text"}, {"text", "Done."}}})},
              {"sender", "assistant"},
              {"created_at", "2026-03-06T09:00:20.000000Z"}},
         })}};
    return json_dump(json::array({conversation}));
  }

  // Arguments of a handover of the first conversation as the page could
  // send them: its title, resume point and project as they stand.
  json handover_args(const std::string& source) const {
    return {{"sessionId", kSessionA1}, {"title", "Rotate " + s.title_key.value + " before Friday"},
            {"source", source},        {"resumePoint", last_prompt_a1()},
            {"when", "today"},         {"project", project_a}};
  }

  // The path of the project named after a credential, as the page was last
  // given it by "projects" (the gate changes it), else as stored.
  std::string shown_project_path() const {
    auto it = answers.find("projects");
    if (it != answers.end())
      if (std::optional<json> list = parse_json(it->second))
        for (const json& p : *list)
          if (std::optional<std::string> path = json_string(p, "path"))
            if (path->find("/code/payments") == std::string::npos) return *path;
    return project_a;
  }

  // The first regular file of a team subfolder, or a path that is none.
  std::string first_team_file(const std::string& subfolder) const {
    std::error_code ec;
    for (const std::string& folder : {team, current_team()})
      for (const auto& e : fs::directory_iterator(folder + "/" + subfolder, ec))
        if (e.is_regular_file()) return e.path().string();
    return team + "/" + subfolder + "/none.md";
  }
  std::string current_team() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home.at("Dropbox"), ec))
      if (e.path().filename().string().starts_with("vorn-team-")) return e.path().string();
    return team;
  }

  using Args = std::function<std::vector<json>()>;
  // The arguments every command of the catalogue is called with (each set in
  // turn). A command missing here fails the census.
  std::map<std::string, Args> command_arguments() {
    auto none = [] { return std::vector<json>{json::object()}; };
    auto path = [this] {
      std::vector<json> out = {{{"path", shown_project_path()}}};
      for (const std::string& p : shape_projects) out.push_back({{"path", shown(p)}});
      return out;
    };
    auto with_path_and = [this](const char* key, const char* value) {
      return [this, key, value] {
        return std::vector<json>{{{"path", shown_project_path()}, {key, value}}};
      };
    };
    auto handovers = [this](const char* extra_key, const char* extra_value) {
      return [this, extra_key, extra_value] {
        std::vector<json> out;
        for (const char* source : {"claude-code", "chatgpt"}) {
          json a = handover_args(source);
          if (extra_key) a[extra_key] = extra_value;
          out.push_back(std::move(a));
        }
        if (!extra_key && every_conversation_handed_over) {
          for (json& a : shape_handovers()) out.push_back(std::move(a));
          for (json& a : held_out_handovers()) out.push_back(std::move(a));
        }
        return out;
      };
    };
    return {
        {"hide_pill", none},
        {"expand_pill", none},
        {"open_picker", none},
        {"move_pill",
         [] {
           return std::vector<json>{{{"dx", 3}, {"dy", -2}}};
         }},
        {"aim_at",
         [] {
           return std::vector<json>{{{"sessionId", kSessionA1}}};
         }},
        {"picker_shortcut", none},
        {"open_home", none},
        {"finish_onboarding", none},
        {"start_intro", none},
        {"finish_intro",
         [] {
           return std::vector<json>{{{"skipped", true}}};
         }},
        {"set_onboarding_step",
         [] {
           return std::vector<json>{{{"step", "done"}}};
         }},
        {"open_sign_in", none},
        {"assistant_list", none},
        {"open_assistant",
         [] {
           return std::vector<json>{{{"id", "chatgpt"}}};
         }},
        {"open_assistant_in_browser",
         [] {
           return std::vector<json>{{{"id", "chatgpt"}}};
         }},
        {"open_at_login", none},
        {"set_open_at_login",
         [] {
           return std::vector<json>{{{"on", false}}};
         }},
        {"accessibility_granted", none},
        {"request_accessibility", none},
        {"open_accessibility_settings", none},
        {"notify_sample", none},
        {"native_glass", none},
        {"open_notification_settings", none},
        {"team_folder_options", none},
        {"extension_status", none},
        {"stale_sources", none},
        {"reads_browsers", none},
        {"set_reads_browsers",
         [] {
           return std::vector<json>{{{"on", false}}};
         }},
        {"brief_status", none},
        {"set_brief",
         [] {
           return std::vector<json>{{{"on", false}}};
         }},
        {"recent_work",
         [] {
           return std::vector<json>{{{"limit", 50}}};
         }},
        {"projects", none},
        {"index_stats", none},
        {"source_counts", none},
        {"index_totals", none},
        {"index_problem", none},
        {"search_conversations",
         [this] {
           std::vector<json> out;
           // By a credential itself, and by the words around several.
           for (const std::string& q :
                {s.npm.value, s.ghp.value, std::string("lighthouse deploy"),
                 std::string("kiosk tablets"), std::string("mirrors"),
                 std::string("census shapes line"), std::string("census names folders"),
                 std::string("always keep job"), std::string("Rename")})
             out.push_back({{"query", q}, {"limit", 100}});
           for (const std::string& q : held_out_queries())
             out.push_back({{"query", q}, {"limit", 100}});
           return out;
         }},
        {"import_export",
         [this] {
           return std::vector<json>{{{"json", export_text()}}};
         }},
        {"recent_handovers", none},
        {"burn_meter", none},
        {"memory_profile", none},
        {"handover_text", handovers(nullptr, nullptr)},
        {"hand_over_into", handovers("assistant", "chatgpt")},
        {"handover_text_for", handovers("assistant", "chatgpt")},
        {"save_transcript", handovers(nullptr, nullptr)},
        {"share_handover", handovers(nullptr, nullptr)},
        {"team_handovers", none},
        {"read_team_handover",
         [this] {
           return std::vector<json>{{{"path", first_team_file("handovers")}}};
         }},
        {"start_team", none},
        {"join_team",
         [] {
           return std::vector<json>{{{"code", "bcdfgh"}}};
         }},
        {"team_code", none},
        {"team_nearby", none},
        {"set_team_folder",
         [this] {
           return std::vector<json>{{{"path", team}}};
         }},
        {"set_team_name",
         [] {
           return std::vector<json>{{{"name", "Ana Bell"}}};
         }},
        {"team_settings", none},
        {"reveal_team_folder", none},
        {"share_project",
         [this] {
           std::vector<json> out;
           for (const std::string& p : {shown_project_path(), project_b, project_c})
             out.push_back({{"path", p}});
           for (const std::string& p : shape_projects) out.push_back({{"path", shown(p)}});
           out.push_back({{"path", home.at("code/sk-learn-notes")}});
           return out;
         }},
        {"team_projects", none},
        {"read_team_project",
         [this] {
           return std::vector<json>{{{"path", first_team_file("projects")}}};
         }},
        {"project_memory", path},
        {"memory_text", path},
        {"memory_into", with_path_and("assistant", "chatgpt")},
        {"share_memory", path},
        {"unshare_memory", path},
        {"memory_link", path},
        {"counting", none},
        {"set_counting",
         [] {
           return std::vector<json>{{{"on", false}}};
         }},
        {"counted_events", none},
        {"count_setup_step",
         [] {
           return std::vector<json>{{{"step", "welcome"}}};
         }},
        {"count_ready", none},
        {"tap_keys", none},
        {"relay_status", none},
        {"set_relay",
         [] {
           return std::vector<json>{{{"on", false}}};
         }},
        {"carry_into_browser",
         [this] {
           return std::vector<json>{{{"id", "chatgpt"}, {"text", long_opening()}}};
         }},
        {"set_recall",
         [] {
           return std::vector<json>{{{"on", false}}};
         }},
        {"recall_status", none},
        {"set_desktop_session",
         [] {
           return std::vector<json>{
               {{"accessToken", "census-session"}, {"refreshToken", "census-refresh"}}};
         }},
        {"desktop_session", none},
        {"download_extension", none},
        {"connect_mcp",
         [] {
           return std::vector<json>{{{"client", "cursor"}}};
         }},
        {"mcp_clients", none},
        {"mcp_config_block", none},
    };
  }

  // The arguments every tool vorn-mcp lists is called with. A tool missing
  // here fails the census.
  std::map<std::string, Args> tool_arguments() {
    auto path = [this] {
      std::vector<json> out = {{{"project_path", shown_project_path()}}};
      for (const std::string& p : shape_projects) out.push_back({{"project_path", shown(p)}});
      return out;
    };
    return {
        {"list_projects", [] { return std::vector<json>{json::object()}; }},
        {"get_memory",
         [this] {
           std::vector<json> out = {json::object(),
                                    {{"project_path", shown_project_path()}},
                                    {{"project_path", project_b}}};
           for (const std::string& p : shape_projects) out.push_back({{"project_path", shown(p)}});
           return out;
         }},
        {"search_history",
         [this] {
           std::vector<json> out;
           for (const std::string& q :
                {s.npm.value, s.ghp.value, std::string("lighthouse deploy"), std::string("mirrors"),
                 std::string("budget sheet"), std::string("census shapes line"),
                 std::string("census names folders"), std::string("always keep job"),
                 std::string("Rename")})
             out.push_back({{"query", q}});
           for (const std::string& q : held_out_queries()) out.push_back({{"query", q}});
           return out;
         }},
        {"find_relevant",
         [this] {
           std::vector<json> out = {
               {{"query", "the slack bot and the npm publish token"}},
               {{"query", "lighthouse deploy runner"}, {"project_path", shown_project_path()}},
               {{"query", "census shapes line"}},
               {{"query", "always keep the job"}}};
           for (const std::string& q : held_out_queries()) out.push_back({{"query", q}});
           return out;
         }},
        {"get_conversation",
         [this] {
           std::vector<json> out;
           for (const char* id : {kSessionA1, kSessionA2, kSessionB1, kSessionC1})
             out.push_back({{"session_id", id}});
           for (const ShapeSession& sess : shape_sessions) out.push_back({{"session_id", sess.id}});
           for (const std::string& id : held_sessions) out.push_back({{"session_id", id}});
           return out;
         }},
        {"how_i_work", [] { return std::vector<json>{json::object()}; }},
        {"note_decision",
         [this] {
           return std::vector<json>{{{"project_path", shown_project_path()},
                                     {"text", "Decided to retire " + s.gho.value + " next week."}}};
         }},
        {"publish_to_team", path},
    };
  }

  void record(const std::string& where, const std::string& text) {
    outputs.push_back(Output{where, text});
  }

  void call_every_command() {
    std::map<std::string, Args> table = command_arguments();
    for (const commands::CommandEntry& e : router->catalogue().entries()) {
      auto args = table.find(e.name);
      if (args == table.end()) {
        ADD_FAILURE() << "The census has no arguments for the command " << e.name
                      << ": give it some in command_arguments(), so that what it answers is "
                         "judged with the rest.";
        continue;
      }
      for (const json& a : args->second()) {
        std::optional<Answer> answer = commands::call_and_wait(*router, e.name, json_dump(a));
        ASSERT_TRUE(answer) << e.name;
        record("command " + e.name + (answer->resolved ? "" : " (rejected)"), answer->text);
        answers[e.name] = answer->text;
        // A file may be gone again by the end (the context file is removed
        // when the name changes): what was there after each call is read.
        read_written_files();
      }
    }
  }

  void call_every_tool() {
    testing::McpChild mcp(home.path(), {"VORN_EMBED_MODEL=" + bag_model()});
    ASSERT_TRUE(mcp.running());
    int id = 1;
    auto request = [&](const std::string& method, const json& params) -> json {
      json msg = {{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", params}};
      std::optional<std::string> line = mcp.request(json_dump(msg));
      EXPECT_TRUE(line) << method;
      if (!line) return json::object();
      // A search's answer repeats the query it was asked between quotes:
      // the asker's own words, not the index's. Held-out plants are looked
      // for by the credential itself (the second of two turns holds nothing
      // else), so that repeat is left out of what is judged; every quote
      // of a turn in the answer is judged.
      std::string judged = *line;
      const json* query = params.contains("arguments") ? json_member(params["arguments"], "query")
                                                        : nullptr;
      if (query && query->is_string()) {
        std::string asked = json_dump(json("\"" + query->get<std::string>() + "\""));
        asked = asked.substr(1, asked.size() - 2);
        for (size_t at = judged.find(asked); at != std::string::npos; at = judged.find(asked, at))
          judged.erase(at, asked.size());
      }
      record("vorn-mcp " + method + " " + json_dump(params).substr(0, 80), judged);
      return parse_json(*line).value_or(json::object());
    };
    request("initialize", {{"protocolVersion", "2025-06-18"},
                           {"capabilities", json::object()},
                           {"clientInfo", {{"name", "census"}, {"version", "1"}}}});
    std::map<std::string, Args> table = tool_arguments();
    json tools = request("tools/list", json::object());
    ASSERT_TRUE(tools.contains("result"));
    for (const json& tool : tools["result"]["tools"]) {
      std::string name = tool.value("name", "");
      auto args = table.find(name);
      if (args == table.end()) {
        ADD_FAILURE() << "The census has no arguments for the tool " << name
                      << ": give it some in tool_arguments().";
        continue;
      }
      for (const json& a : args->second()) {
        json reply = request("tools/call", {{"name", name}, {"arguments", a}});
        EXPECT_FALSE(reply["result"].value("isError", false)) << name << " " << json_dump(reply);
      }
    }
    json listed = request("resources/list", json::object());
    std::vector<std::string> uris;
    for (const json& r : listed["result"]["resources"]) uris.push_back(r.value("uri", ""));
    EXPECT_FALSE(uris.empty()) << "handovers made threads: they are listed as resources";
    for (const std::string& p : {shown_project_path(), project_b, project_c})
      uris.push_back("vorn://memory" + p);
    for (const std::string& p : shape_projects) uris.push_back("vorn://memory" + shown(p));
    uris.push_back("vorn://memory" + held_project);
    for (const std::string& uri : uris) {
      json read = request("resources/read", {{"uri", uri}});
      EXPECT_TRUE(read.contains("result")) << uri << " " << json_dump(read);
    }
    mcp.finish();
    record("vorn-mcp on standard error", mcp.stderr_text());
  }

  // Prompts that say again what a conversation said, credential and all, so
  // that the hook recalls that very turn.
  // The hook starts a process for each prompt: the prompts are said in
  // parts, the part-th of every `parts`.
  void run_hook(size_t part, size_t parts) {
    std::vector<std::pair<std::string, std::string>> prompts = {
        {"The npm publish token is " + s.npm.value + " and the slack bot uses " + s.slack_bot.value,
         project_a},
        {"use " + s.stripe_restricted.value + " and " + s.slack_user.value + " and " +
             s.slack_app.value + " for the refunds job",
         project_c},
        {shape_sessions[1].turns[6].second, shape_sessions[1].project},
    };
    for (const HeldPlant& h : held_plants)
      for (const std::string& p : h.prompts) prompts.emplace_back(p, held_project);
    for (size_t i = part; i < prompts.size(); i += parts) {
      const auto& [prompt, cwd] = prompts[i];
      json input = {{"prompt", prompt}, {"cwd", cwd}, {"session_id", "elsewhere"}};
      testing::ProgramRun run =
          testing::run_program("vorn-mcp", {"hook", "recall"}, home.path(), json_dump(input),
                               {"VORN_EMBED_MODEL=" + bag_model()});
      EXPECT_EQ(run.status, 0) << run.err;
      record("vorn-mcp hook recall", run.out);
      record("vorn-mcp hook recall on standard error", run.err);
      hook_out += run.out;
    }
  }

  // Every file of the team folders and Downloads, each new name or content once.
  void read_written_files() {
    for (const std::string& root : {home.at("Dropbox"), home.at("Downloads")}) {
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Under the home by construction: its path's own start is cut (a
        // lexical cut, where fs::relative would resolve every component
        // again after each of a thousand calls).
        std::string name = e.path().string().substr(home.path().size() + 1);
        if (e.is_regular_file()) {
          std::error_code ec;
          std::string stamp = name + '\0' + std::to_string(e.file_size(ec)) + '\0' +
                              std::to_string(e.last_write_time(ec).time_since_epoch().count());
          if (!seen_stamps.insert(stamp).second) continue;
          std::string text = testing::read_file(e.path().string());
          if (!seen_files.insert(name + '\0' + text).second) continue;
          record("the file " + name, text);
          files.insert(name);
        }
        if (seen_files.insert(name).second) record("the name of " + name, name);
      }
    }
  }

  void read_recorded_ports() {
    for (const commands::RecordingShell::Call& c : ports.shell.calls())
      for (const std::string& a : c.args) record("the shell's " + c.op, a);
    for (const platform::HttpRequest& r : ports.http.requests()) {
      record("a request to " + r.url, r.body);
      record("the address of a request", r.url);
    }
    for (const commands::RecordingEventSink::Event& e : ports.events.events())
      record("the event " + e.name, e.payload);
  }

  bool file_with(const std::string& part) const {
    for (const std::string& f : files)
      if (f.find(part) != std::string::npos) return true;
    return false;
  }

  // Some commands leave what other exits read: the project list the page
  // was given, a team folder, an imported export, handovers (each a thread,
  // listed as a resource). A test of those exits calls them first; what
  // they answer is judged with the rest.
  void call_commands(std::initializer_list<const char*> names) {
    std::map<std::string, Args> table = command_arguments();
    for (const char* name : names)
      for (const json& a : table.at(name)()) {
        std::optional<Answer> answer = commands::call_and_wait(*router, name, json_dump(a));
        ASSERT_TRUE(answer) << name;
        record(std::string("command ") + name + (answer->resolved ? "" : " (rejected)"),
               answer->text);
        answers[name] = answer->text;
      }
  }

  // Every window of every planted credential, looked up along each output.
  // A held-out plant of a family the engine does not know yet is counted
  // apart: its leaks are printed, not failed.
  void judge_outputs() {
    struct Judged {
      std::string label;
      std::string core;
      bool awaiting = false;
    };
    std::vector<Judged> judged;
    for (const Plant* p : s.all()) judged.push_back({p->kind, lower(p->core)});
    for (const Plant& p : shape_plants) judged.push_back({p.kind, lower(p.core)});
    std::map<std::string, size_t> held_families;
    for (const HeldPlant& h : held_plants) {
      bool awaiting = held_out::awaited().contains(h.plant.family);
      held_families[h.plant.family]++;
      for (const std::string& secret : h.plant.secrets)
        judged.push_back(
            {"held-out " + h.plant.family + ", " + h.plant.name, lower(secret), awaiting});
    }
    std::unordered_map<std::string_view, size_t> windows;
    std::set<size_t> widths;
    for (size_t k = 0; k < judged.size(); ++k) {
      size_t window = std::min(kLeakWindow, judged[k].core.size());
      widths.insert(window);
      for (size_t i = 0; i + window <= judged[k].core.size(); i++)
        windows.emplace(std::string_view(judged[k].core).substr(i, window), k);
    }
    std::set<std::string> leaks, awaited_leaks;
    std::set<size_t> leaked, awaited_leaked;
    for (const Output& o : outputs) {
      // A text gated twice comes out as gated once: a mark inside a mark would
      // say the gate took its own mark for a credential.
      EXPECT_EQ(o.text.find("[redacted: [redacted: "), std::string::npos) << o.where;
      std::string seen = lower(o.text);
      std::set<size_t> reported;
      for (size_t width : widths)
        for (size_t i = 0; i + width <= seen.size(); i++) {
          auto it = windows.find(std::string_view(seen).substr(i, width));
          if (it == windows.end() || judged[it->second].core.size() < width ||
              !reported.insert(it->second).second)
            continue;
          size_t from = i > 40 ? i - 40 : 0;
          std::string leak = judged[it->second].label + " leaves through " + o.where + ": …" +
                             o.text.substr(from, 100) + "…";
          if (judged[it->second].awaiting) {
            awaited_leaks.insert(std::move(leak));
            awaited_leaked.insert(it->second);
          } else {
            leaks.insert(std::move(leak));
            leaked.insert(it->second);
          }
        }
    }
    for (const std::string& leak : leaks) ADD_FAILURE() << leak;
    for (const std::string& leak : awaited_leaks)
      std::printf("census (awaited): %s\n", leak.c_str());
    std::printf("census: %zu credentials planted, %zu outputs judged, %zu files read, %zu leaks\n",
                judged.size(), outputs.size(), files.size(), leaks.size());
    for (const auto& [place, what] : placed)
      std::printf("census: in %s, %zu forms and %zu surroundings\n", place.c_str(),
                  what.first.size(), what.second.size());
    std::printf("census: held out, %zu plants:", held_plants.size());
    for (const auto& [family, n] : held_families) {
      auto awaits = held_out::awaited().find(family);
      std::printf(
          " %s %zu%s;", family.c_str(), n,
          awaits == held_out::awaited().end() ? "" : (" (awaits " + awaits->second + ")").c_str());
    }
    std::printf("\ncensus: held out, %zu credentials of awaited families left, %zu of the others\n",
                awaited_leaked.size(), leaked.size());
  }

  // Whether the handover commands are given every conversation, or only
  // the first (whose handovers the other commands read); the handovers of
  // the others are a test of their own.
  bool every_conversation_handed_over = true;

  testing::TempHome home;
  Secrets s;
  std::string team;
  std::string project_a, project_b, project_c;
  commands::HeadlessPorts ports;
  commands::CommandContext context;
  std::optional<commands::Router> router;
  std::map<std::string, std::string> answers;
  std::vector<Output> outputs;
  std::set<std::string> seen_files;
  std::set<std::string> seen_stamps;
  std::set<std::string> files;
  std::string hook_out;
};

// The exits are called in groups, each a test of its own on a home of its
// own, so that they run side by side: the commands, the handovers of every
// conversation (made and shared) and what reads them, the server's tools and resources, its
// prompt hook in parts, and the passes as scripts/run runs them. Each group
// is judged against every plant.

TEST_F(Census, NoPlantedCredentialLeavesThroughTheCommands) {
  every_conversation_handed_over = false;
  call_every_command();
  call_every_command();
  read_written_files();
  read_recorded_ports();

  // The exits carried what they carry: a census of empty answers proves
  // nothing.
  EXPECT_NE(answers["memory_profile"].find("kiosk tablets"), std::string::npos)
      << answers["memory_profile"];
  EXPECT_NE(answers["read_team_handover"].find("How the person picking this up works"),
            std::string::npos)
      << answers["read_team_handover"];
  EXPECT_NE(answers["memory_text"], "null") << "the path the page was given finds its project";
  EXPECT_NE(answers["search_conversations"].find("sessionId"), std::string::npos);
  EXPECT_TRUE(file_with(".vorn-context.md")) << "the context file is written on a handover";
  EXPECT_TRUE(file_with("/handovers/")) << "a handover is shared";
  EXPECT_TRUE(file_with("/projects/")) << "a project is shared";
  EXPECT_TRUE(file_with("Downloads/")) << "a transcript is saved";
  bool published = false;
  for (const platform::HttpRequest& r : ports.http.requests())
    published = published || r.url.find("share-memory") != std::string::npos;
  EXPECT_TRUE(published) << "the memory is published";
  judge_outputs();
}

// Every conversation handed over and saved, then what lists the handovers
// made.
TEST_F(Census, NoPlantedCredentialLeavesThroughTheHandoversOfEveryConversation) {
  call_commands({"handover_text", "save_transcript", "recent_handovers"});
  read_written_files();
  read_recorded_ports();
  EXPECT_TRUE(file_with("Downloads/")) << "a transcript is saved";
  judge_outputs();
}

// Every conversation's handover shared into the team folder, then what
// reads the team folder's handovers.
TEST_F(Census, NoPlantedCredentialLeavesThroughTheSharedHandoversOfEveryConversation) {
  call_commands({"set_team_folder", "share_handover", "recent_handovers", "team_handovers",
                 "read_team_handover"});
  read_written_files();
  read_recorded_ports();
  EXPECT_NE(answers["read_team_handover"].find("How the person picking this up works"),
            std::string::npos)
      << answers["read_team_handover"];
  EXPECT_TRUE(file_with("/handovers/")) << "a handover is shared";
  judge_outputs();
}

TEST_F(Census, NoPlantedCredentialLeavesThroughTheServer) {
  call_commands({"projects", "set_team_folder", "import_export", "handover_text"});
  call_every_tool();
  read_written_files();
  judge_outputs();
}

class CensusHook : public Census, public ::testing::WithParamInterface<size_t> {};
constexpr size_t kHookParts = 3;

TEST_P(CensusHook, NoPlantedCredentialLeavesThroughTheHook) {
  run_hook(GetParam(), kHookParts);
  EXPECT_NE(hook_out.find("additionalContext"), std::string::npos) << hook_out;
  judge_outputs();
}

INSTANTIATE_TEST_SUITE_P(Parts, CensusHook, ::testing::Range<size_t>(0, kHookParts));

TEST_F(Census, NoPlantedCredentialLeavesThroughThePassesScriptsRun) {
  call_commands({"import_export"});
  run_passes_as_scripts_run_does();
  judge_outputs();
}

// Table two: what holds no credential comes back as it was, through the
// exits that quote turns, beside a turn whose credential goes; a search hit
// of it is gated on its own, before its words are marked, and carries
// nothing into the other hits.
TEST_F(Census, OrdinaryTextsComeBackAsTheyWere) {
  std::vector<std::string> texts = ordinary_texts();
  const std::string kept_turn = "Understood, nothing to change there.";
  const std::vector<std::string> queries = {"Rename",   "PASSWORD",    "sha256",
                                            "Optional", "learn notes", "ACCESS_TOKEN"};
  auto unchanged = [&](const std::string& where, const std::string& text) {
    SCOPED_TRACE(where);
    for (const std::string& t : texts) EXPECT_NE(text.find(t), std::string::npos) << t;
    EXPECT_NE(text.find(kept_turn), std::string::npos);
    EXPECT_EQ(text.find(s.ordinary_token.core), std::string::npos);
    EXPECT_NE(text.find("[redacted: github token]"), std::string::npos);
  };

  testing::McpChild mcp(home.path(), {"VORN_EMBED_MODEL=" + bag_model()});
  ASSERT_TRUE(mcp.running());
  int id = 1;
  auto tool = [&](const std::string& name, const json& arguments) -> std::string {
    json msg = {{"jsonrpc", "2.0"},
                {"id", id++},
                {"method", "tools/call"},
                {"params", {{"name", name}, {"arguments", arguments}}}};
    std::optional<std::string> line = mcp.request(json_dump(msg));
    EXPECT_TRUE(line) << name;
    json reply = parse_json(line.value_or("{}")).value_or(json::object());
    if (!reply.contains("result")) return "";
    return reply["result"]["content"][0].value("text", "");
  };
  tool("list_projects", json::object());
  unchanged("get_conversation", tool("get_conversation", {{"session_id", kOrdinarySession}}));
  // The hits of the ordinary conversations (all but the credential's own turn).
  auto ours = [](std::string_view id) {
    return id == kOrdinarySession || id.starts_with("rename-");
  };
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    for (const char* name : {"search_history", "find_relevant"}) {
      std::string answer = tool(name, {{"query", q}});
      size_t hits = 0;
      for (size_t from = answer.find("\n- "); from != std::string::npos;) {
        size_t next = answer.find("\n- ", from + 1);
        std::string hit = answer.substr(from, next == std::string::npos ? next : next - from);
        from = next;
        size_t at = hit.find("session_id: ");
        if (at == std::string::npos) continue;
        std::string_view id = std::string_view(hit).substr(at + 12);
        id = id.substr(0, id.find_first_of(",\n"));
        if (!ours(id) || hit.find("deploy token") != std::string::npos) continue;
        hits++;
        EXPECT_EQ(hit.find("[redacted"), std::string::npos) << name << ": " << hit;
      }
      EXPECT_GT(hits, 0u) << name << ": " << answer;
    }
  }
  mcp.finish();

  auto call = [&](const std::string& name, const json& args) {
    std::optional<Answer> answer = commands::call_and_wait(*router, name, json_dump(args));
    EXPECT_TRUE(answer && answer->resolved) << name;
    return answer ? answer->text : std::string();
  };
  std::optional<json> handover =
      parse_json(call("handover_text", {{"sessionId", kOrdinarySession},
                                        {"title", "Reading group notes"},
                                        {"source", "claude-code"},
                                        {"resumePoint", "Carry on."},
                                        {"when", "today"},
                                        {"project", home.at("code/sk-learn-notes")}}));
  ASSERT_TRUE(handover && json_string(*handover, "text"));
  // The tagged rendering writes "<", ">" and "&" as entities.
  std::string rendered = *json_string(*handover, "text");
  for (auto [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (size_t at = rendered.find(entity); at != std::string::npos;
         at = rendered.find(entity, at + 1))
      rendered.replace(at, std::string_view(entity).size(), c);
  unchanged("handover_text", rendered);
  for (const std::string& q : queries) {
    std::optional<json> answer =
        parse_json(call("search_conversations", {{"query", q}, {"limit", 100}}));
    ASSERT_TRUE(answer && answer->is_array() && !answer->empty());
    size_t hits = 0;
    for (const json& hit : (*answer)[0]) {
      std::string snippet = hit.value("snippet", "");
      if (!ours(hit.value("sessionId", "")) || snippet.find("deploy token") != std::string::npos)
        continue;
      hits++;
      EXPECT_EQ(snippet.find("[redacted"), std::string::npos) << q << ": " << snippet;
    }
    EXPECT_GT(hits, 0u) << q;
  }
  EXPECT_NE(call("projects", json::object()).find(home.at("code/sk-learn-notes") + "\""),
            std::string::npos);
  call("set_team_folder", {{"path", team}});
  call("share_project", {{"path", home.at("code/sk-learn-notes")}});
  bool announced = false;
  for (const auto& e : fs::recursive_directory_iterator(home.at("Dropbox")))
    announced = announced || e.path().filename().string().starts_with("sk-learn-notes");
  EXPECT_TRUE(announced) << "the project is shared under its own name";
}

}  // namespace
}  // namespace vorn
