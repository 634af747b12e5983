// The gate is a fixed point: what it leaves goes through it again unchanged,
// in every form (a document with its note, a quote, the tagged rendering),
// so an exit that gates again what was gated already (get_conversation's
// answer, a quote of a gated turn) shows what the first gate left. Checked
// over the census's held-out plants, each alone and with the others of its
// conversation, the gate's own shape table in every surrounding, the fuzz
// targets' seeds, and texts that once gated differently the second time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recall/outbound/outbound.h"
#include "recall/outbound/redact.h"
#include "tests/outbound/fixed_point_cases.h"
#include "recall/outbound/tests/shape_table.h"
#include "tests/outbound/held_out.h"

namespace vorn {
namespace {

// Every form gated twice gives what it gave once; the failures, named.
void expect_fixed_point(const std::string& what, const std::string& text) {
  SCOPED_TRACE(what);
  std::string document = outbound_document(text, kConversationText);
  EXPECT_EQ(outbound_quote(document), document);
  EXPECT_EQ(outbound_document(document, kConversationText), document);
  std::string quote = outbound_quote(text);
  EXPECT_EQ(outbound_quote(quote), quote);
  std::string tagged = redact_secrets(text, false);
  EXPECT_EQ(redact_secrets(tagged, false), tagged);
}

TEST(GateFixedPoint, HeldOutPlants) {
  for (const held_out::Plant& p : held_out::plants()) {
    std::string whole;
    for (const std::string& t : p.texts) {
      expect_fixed_point(p.name, t);
      whole += t + "\n\n";
    }
    expect_fixed_point(p.name + " (its turns together)", whole);
  }
}

TEST(GateFixedPoint, EveryFormInEverySurrounding) {
  for (uint32_t seed : {1u, 2u}) {
    for (const ShapeForm& f : shape_forms(seed))
      for (const Surrounding& s : surroundings())
        expect_fixed_point(f.rule + " in " + s.name, s.before + f.text + s.after);
  }
}

TEST(GateFixedPoint, FuzzSeeds) {
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VORN_FUZZ_SEEDS_DIR)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    expect_fixed_point(entry.path().string(), text.str());
    ++seen;
  }
  EXPECT_GT(seen, 0u);
}

TEST(GateFixedPoint, TextsThatOnceGatedDifferentlyTheSecondTime) {
  for (const FixedPointCase& c : fixed_point_cases()) {
    expect_fixed_point(c.what, c.text);
    std::string quote = outbound_quote(c.text);
    for (const std::string& secret : c.secrets)
      EXPECT_EQ(quote.find(secret), std::string::npos) << c.what << ": " << quote;
  }
}

}  // namespace
}  // namespace vorn
