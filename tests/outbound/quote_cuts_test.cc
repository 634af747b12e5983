// Every quote an exit gives of a turn is cut from the turn as
// get_conversation's gate leaves the whole conversation: the turn read alone
// (the whole-turn quote), the search's passages and excerpts (search_history,
// find_relevant, the front end's search_conversations) and the hook's
// passages of any window. Checked over generated conversations, credentials
// of many families planted in them (over two turns too, behind JSON, URL and
// terminal escapes, in lines longer than a passage), and over the census's
// held-out plants: each quote, as its exit shapes it (blanks collapsed, its
// cut ends and match marks between pieces), is made of pieces of
// get_conversation's text, a whole turn equals that turn where no key's
// block runs over its edge, and nothing planted shows in any of them. Once
// with each conversation gated whole where it is quoted, once from the
// record the passes make, which must give the same quotes without reading
// any conversation whole.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "base/text/utf8.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "recall/search/hybrid_search.h"
#include "recall/search/outbound_turns.h"
#include "recall/search/secrets_pass.h"
#include "tests/outbound/held_out.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

struct Conversation {
  std::string id;
  std::vector<Turn> turns;
  std::vector<std::string> words;    // a word of each turn's own, to search it by
  std::vector<std::string> secrets;  // none may show in any quote
  bool block_over_turns = false;     // a key's block runs from one turn into the next
};

// A text as a passage shows it: runs of blanks as one blank, none at the ends.
std::string collapsed(std::string_view text) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c = utf8_next(text, i);
    if (is_unicode_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    utf8_append(out, c);
  }
  return out;
}

// The pieces of a quote between the marks an exit puts in it (a cut end's
// "…", a match's « and »), blanks collapsed.
std::vector<std::string> pieces(std::string_view quote) {
  std::vector<std::string> out;
  std::string text(quote);
  for (std::string_view mark : {"…", "«", "»"})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), "\x01");
  size_t from = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != '\x01') continue;
    std::string piece = collapsed(std::string_view(text).substr(from, at - from));
    if (!piece.empty()) out.push_back(std::move(piece));
    from = at + 1;
  }
  return out;
}

// get_conversation's text of the conversation as stored now, without its note.
std::string shown_whole(Db& db, const std::string& id) {
  std::string text = outbound_document(conversation_text(session_messages(db, id)),
                                       kConversationText);
  if (text.starts_with("_Vorn removed ")) text.erase(0, text.find("\n\n") + 2);
  return text;
}

// Generated conversations: turns of prose in several scripts, each with a
// word of its own, credentials planted in some of them.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed), maker_(seed) {}

  Conversation conversation(size_t n) {
    Conversation c;
    c.id = "gen-" + std::to_string(n);
    size_t turns = 2 + pick(5);
    for (size_t t = 0; t < turns; ++t) {
      std::string word = "qz" + letters(6);
      c.words.push_back(word);
      c.turns.push_back(Turn{t % 2 == 0 ? "You" : "Assistant", prose(word)});
    }
    // Plants, each in a turn of its own or over two neighbouring turns.
    size_t plants = 1 + pick(3);
    for (size_t k = 0; k < plants; ++k) plant(c, pick(c.turns.size()));
    return c;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string r(size_t n, std::string_view alphabet = kShapeBody) {
    return maker_.r(n, alphabet);
  }
  std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + pick(26));
    return s;
  }

  std::string prose(const std::string& word) {
    static const std::vector<std::string> lines = {
        "the retry loop in the loader gives up too early",
        "\u0441\u0435\u0440\u0432\u0435\u0440 \u0441\u043D\u043E\u0432\u0430 \u043F\u0430\u0434\u0430\u0435\u0442",
        "\u6F22\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3092\u8AAD\u3080",
        "```\nmake test && ./deploy.sh --stage\n```",
        "see https://example.org/docs/setup#auth for the steps",
        "- one\n- two\n- three",
    };
    std::string text = lines[pick(lines.size())] + " " + word;
    size_t more = pick(3);
    for (size_t i = 0; i < more; ++i) text += (pick(2) ? "\n" : " ") + lines[pick(lines.size())];
    return text;
  }

  // Appends to turn `t` (and, for the forms over two turns, the next one).
  void plant(Conversation& c, size_t t) {
    auto add = [&](size_t at, const std::string& text) {
      std::string& body = c.turns[at].body;
      body += pick(2) ? "\n" + text : " " + text;
      if (pick(4) == 0) body += "\nand then " + c.words[at];
    };
    bool next = t + 1 < c.turns.size(), after_next = t + 2 < c.turns.size();
    switch (pick(after_next ? 14 : next ? 13 : 11)) {
      case 0: {
        std::string v = r(36);
        add(t, "pushed with ghp_" + v + " just now");
        c.secrets.push_back(v);
        break;
      }
      case 1: {
        std::string v = r(28);
        add(t, "{\"msg\":\"cloned with\\nsk_live_" + v + "\"}");
        c.secrets.push_back(v);
        break;
      }
      case 2: {
        std::string v = r(36);
        add(t, "GET /cb?state=1&token%3Dghp_" + v + "%26x HTTP/1.1");
        c.secrets.push_back(v);
        break;
      }
      case 3: {
        std::string v = r(36);
        add(t, "\x1b[1;32mghp_" + v + "\x1b[0m done");
        c.secrets.push_back(v);
        break;
      }
      case 4: {
        // A password given to its name in one turn, typed bare in another.
        std::string v = r(20);
        add(t, "export DB_PASSWORD=" + v);
        add(pick(c.turns.size()), "logged in with " + v + " again");
        c.secrets.push_back(v);
        break;
      }
      case 5: {
        std::string v = r(43, "BCDFGHJKLMNPQRSTVWZbcdfghjkmnpqrstvwz0123456789-_");
        add(t, "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJxIn0." + v);
        c.secrets.push_back(v);
        break;
      }
      case 6: {
        // Windows line ends around a token, one of them the turn's last.
        std::string v = r(36);
        add(t, "first line\r\ntoken ghp_" + v + "\r\nlast line\r\n");
        c.turns[t].body += "\r";
        c.secrets.push_back(v);
        break;
      }
      case 7: {
        // A line longer than a passage, the token deep inside it.
        std::string v = r(36);
        add(t, std::string(420 + pick(200), 'x') + ":ghp_" + v + ":" + std::string(300, 'y'));
        c.secrets.push_back(v);
        break;
      }
      case 8: {
        std::string v = r(30);
        add(t, "{\\\"password\\\":\\\"" + v + "\\\"}");
        c.secrets.push_back(v);
        break;
      }
      case 9: {
        std::string id = "AKIA" + r(16, kShapeUpper);
        std::string v = r(40, kShapeBase64);
        add(t, "aws_access_key_id = " + id + "\naws_secret_access_key = " + v);
        c.secrets.push_back(id.substr(4));
        c.secrets.push_back(v);
        break;
      }
      case 10: {
        std::string v = r(64, kShapeBase64);
        add(t, "-----BEGIN RSA PRIVATE KEY-----\n" + v + "\n" + r(64, kShapeBase64) +
                   "\n-----END RSA PRIVATE KEY-----");
        c.secrets.push_back(v);
        break;
      }
      case 11: {
        // A private key pasted over two messages.
        std::string a = r(64, kShapeBase64), b = r(64, kShapeBase64);
        c.turns[t].body += "\n-----BEGIN RSA PRIVATE KEY-----\n" + a;
        c.turns[t + 1].body = b + "\n" + r(40, kShapeBase64) +
                              "\n-----END RSA PRIVATE KEY-----\n" + c.turns[t + 1].body;
        c.secrets.push_back(a);
        c.secrets.push_back(b);
        c.block_over_turns = true;
        break;
      }
      case 13: {
        // A private key pasted over three messages: the middle one holds
        // nothing but the key's lines (which the whole conversation's gate
        // does not take for a key: only its first and last parts are
        // looked for).
        std::string a = r(64, kShapeBase64), z = r(40, kShapeBase64);
        c.turns[t].body += "\n-----BEGIN RSA PRIVATE KEY-----\n" + a;
        c.turns[t + 1].body = r(64, kShapeBase64) + "\n" + r(64, kShapeBase64);
        c.words[t + 1].clear();
        c.turns[t + 2].body = z + "\n-----END RSA PRIVATE KEY-----\n" + c.turns[t + 2].body;
        c.secrets.push_back(a);
        c.secrets.push_back(z);
        c.block_over_turns = true;
        break;
      }
      default: {
        // An AWS secret alone in the turn after its key id.
        std::string v = "/" + r(39, kShapeBase64);
        c.turns[t].body += "\nthe access key id is AKIA" + r(16, kShapeUpper) +
                           " and the secret:";
        c.turns[t + 1].body = v;
        c.words[t + 1].clear();
        c.secrets.push_back(v.substr(1));
        break;
      }
    }
  }

  std::mt19937 rng_;
  held_out::Maker maker_;
};

// The census's held-out plants, each in a conversation of its own (a title's
// in its first turn), the assistant answering.
std::vector<Conversation> held_out_conversations() {
  std::vector<Conversation> out;
  std::vector<held_out::Plant> plants = held_out::plants();
  for (size_t i = 0; i < plants.size(); ++i) {
    const held_out::Plant& p = plants[i];
    Conversation c;
    c.id = "held-" + std::to_string(i);
    std::string word = "qh" + std::to_string(i) + "x";
    c.turns.push_back(Turn{"You", "held " + word + ":\n" + p.texts.front()});
    c.words.push_back(word);
    if (p.texts.size() > 1) {
      c.turns.push_back(Turn{"Assistant", p.texts.back()});
      c.words.push_back("");
    }
    c.turns.push_back(Turn{"You", "thanks " + word + "y"});
    c.words.push_back(word + "y");
    for (const std::string& s : p.secrets) c.secrets.push_back(s);
    c.block_over_turns = p.texts.size() > 1 && p.texts.front().find("-----BEGIN") != std::string::npos;
    out.push_back(std::move(c));
  }
  return out;
}

// What each exit quotes of the conversations, by the place it quotes.
using Quotes = std::map<std::string, std::string>;

class QuoteCuts : public ::testing::Test {
 protected:
  void SetUp() override {
    db = open_index();
    ASSERT_TRUE(db);
    Generator g(4242);
    for (size_t n = 0; n < 60; ++n) conversations.push_back(g.conversation(n));
    for (Conversation& c : held_out_conversations()) conversations.push_back(std::move(c));
    for (const Conversation& c : conversations) {
      ASSERT_TRUE(put_session(*db, {c.id, "codex", "t", "p", "/p", "", 1, 1, 1}));
      ASSERT_TRUE(put_messages(*db, c.id, c.turns, "1"));
    }
  }

  // Every quote of every conversation, each checked against
  // get_conversation's text.
  Quotes quote_all(ConversationSecrets& secrets) {
    Quotes quotes;
    for (const Conversation& c : conversations) {
      SCOPED_TRACE(c.id);
      std::string whole = shown_whole(*db, c.id);
      std::string flat = collapsed(whole);
      auto check = [&](const std::string& where, const std::string& quote) {
        quotes[where] = quote;
        for (const std::string& piece : pieces(quote))
          EXPECT_NE(flat.find(piece), std::string::npos) << where << ": " << piece << "\nof\n" << whole;
        for (const std::string& s : c.secrets) {
          bool shows = false;
          for (size_t at = 0; at + 10 <= s.size() && !shows; at += 5)
            shows = quote.find(s.substr(at, 10)) != std::string::npos;
          EXPECT_FALSE(shows) << where << " shows " << s << ": " << quote;
        }
      };
      std::vector<Turn> shown;
      for (size_t ord = 0; ord < c.turns.size(); ++ord) {
        std::optional<ConversationSecrets::QuotedTurn> t = secrets.quote_turn(*db, c.id, ord);
        if (!t) {
          ADD_FAILURE() << "turn " << ord << " gone";
          continue;
        }
        std::string where = c.id + "/" + std::to_string(ord);
        EXPECT_EQ(t->body, c.turns[ord].body);
        EXPECT_NE(whole.find(t->shown), std::string::npos) << where << ": " << t->shown;
        check(where, t->shown);
        // The hook's passages, of any window.
        for (int64_t w = 0; w < 4; ++w)
          check(where + " window " + std::to_string(w), passage_window(t->shown, w));
        shown.push_back(Turn{c.turns[ord].role, t->shown});
      }
      secrets.end_request();
      // Whole turns are get_conversation's turns.
      if (!c.block_over_turns) {
        EXPECT_EQ(conversation_text(shown), whole);
      }
      // The searches' snippets and passages, found by each turn's own word.
      for (const std::string& word : c.words) {
        if (word.empty()) continue;
        OutboundTurns turns(*db, &secrets);
        std::vector<SearchHit> hits = hybrid_search(*db, nullptr, word, std::nullopt, 5);
        turns.prepare(hits);
        bool found = false;
        for (SearchHit& hit : hits) {
          if (hit.session_id != c.id || !turns.redact_hit(hit, word)) continue;
          found = true;
          std::string where = c.id + "/" + std::to_string(hit.ord) + " " + word;
          check(where + " passage", hit.passage);
          check(where + " snippet", hit.snippet);
        }
        EXPECT_TRUE(found) << word;
      }
    }
    return quotes;
  }

  testing::TempHome home;
  std::optional<Db> db;
  std::vector<Conversation> conversations;
};

TEST_F(QuoteCuts, EveryQuoteIsCutFromTheGatedConversation) {
  ConversationSecrets gating;
  Quotes gated = quote_all(gating);
  EXPECT_GT(gating.read_whole(), 0u);

  SecretsPassStats made = record_secrets_pass(*db);
  EXPECT_EQ(made.recorded, conversations.size());
  ConversationSecrets recorded;
  EXPECT_EQ(quote_all(recorded), gated);
  EXPECT_EQ(recorded.read_whole(), 0u);
}

}  // namespace
}  // namespace vorn
