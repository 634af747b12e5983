#include "recall/embed/semantic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json/json_util.h"
#include "recall/embed/wordpiece.h"
#include "tests/models/test_models.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(Quantize, RoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    float in;
    int8_t out;
  };
  const Case cases[] = {
      {0.5f / 254.0f, 1},
      {-0.5f / 254.0f, -1},
      {0.49f / 254.0f, 0},
      {-0.49f / 254.0f, 0},
      {1.0f, 127},
      {-1.0f, -127},
      {0.5f, 127},
      {126.5f / 254.0f, 127},
      {-127.6f / 254.0f, -127},
      {0.0f, 0},
      {0.1f, 25},
      {-0.1f, -25},
  };
  for (const Case& c : cases) {
    std::vector<float> v(EMBED_DIMS, 0.0f);
    v[7] = c.in;
    EmbeddingVector q = quantize_embedding(v);
    EXPECT_EQ(q[7], c.out) << c.in;
    EXPECT_EQ(q[0], 0);
  }
  // Never -128, whatever comes in.
  std::vector<float> extreme(EMBED_DIMS, -1000.0f);
  for (int8_t b : quantize_embedding(extreme)) EXPECT_EQ(b, -127);
  // A short input leaves the rest at zero.
  EmbeddingVector short_one = quantize_embedding(std::vector<float>{1.0f});
  EXPECT_EQ(short_one[0], 127);
  EXPECT_EQ(short_one[1], 0);
}

TEST(Similarity, DotProductOverTheCommonLengthDividedBy254) {
  std::vector<float> q = {0.5f, -0.25f, 1.0f};
  std::vector<int8_t> s = {127, 127, -10};
  EXPECT_FLOAT_EQ(embedding_similarity(q, s), (0.5f * 127 - 0.25f * 127 - 10.0f) / 254.0f);
  // A shorter stored vector counts only its own components.
  EXPECT_FLOAT_EQ(embedding_similarity(q, std::vector<int8_t>{127}), 0.5f * 127 / 254.0f);
  EXPECT_FLOAT_EQ(embedding_similarity(q, {}), 0.0f);
  // A unit vector against its own stored form is close to 1.
  std::vector<float> unit(EMBED_DIMS, 1.0f / std::sqrt(float(EMBED_DIMS)));
  EmbeddingVector stored = quantize_embedding(unit);
  EXPECT_NEAR(embedding_similarity(unit, stored), 1.0f, 0.01f);
}

TEST(TurnDigest, FnvOverWordsEachFollowedByASpace) {
  EXPECT_EQ(turn_digest(""), 0xcbf29ce484222325ull);  // no words: the offset basis
  EXPECT_EQ(turn_digest(" \n\t\u3000"), 0xcbf29ce484222325ull);
  EXPECT_EQ(turn_digest("hello world"), 0x782dee88cd5a2825ull);
  EXPECT_EQ(turn_digest("  hello\n\n\tworld\u00A0"), turn_digest("hello world"));
  EXPECT_NE(turn_digest("helloworld"), turn_digest("hello world"));
  EXPECT_NE(turn_digest("Hello world"), turn_digest("hello world"));
}

TEST(ModelPath, EnvironmentWinsUnchangedWhenValidUtf8) {
  testing::TempHome home;
  setenv("VORN_EMBED_MODEL", "/no/such/dir/model.onnx", 1);
  EXPECT_EQ(model_path(), "/no/such/dir/model.onnx");
  setenv("VORN_EMBED_MODEL", "relative/m.onnx", 1);
  EXPECT_EQ(model_path(), "relative/m.onnx");
  // Not valid UTF-8: not taken (whatever the other places give instead).
  setenv("VORN_EMBED_MODEL", "/tmp/\xFF.onnx", 1);
  EXPECT_NE(model_path(), "/tmp/\xFF.onnx");
  unsetenv("VORN_EMBED_MODEL");
}

TEST(LoadModelFrom, FilesThatAreNotAModelGiveNone) {
  testing::TempHome home;
  ::mkdir(home.at("folder.onnx").c_str(), 0700);
  home.write("empty.onnx", "");
  const std::string cases[] = {
      test_model("garbage.onnx"),
      home.at("missing.onnx"),
      home.at("folder.onnx"),
      home.at("empty.onnx"),
      "",
  };
  for (const std::string& path : cases) EXPECT_EQ(load_model_from(path), nullptr) << path;
  EXPECT_NE(load_model_from(test_model("bag.onnx")), nullptr);
}

TEST(EmbedIds, OutputOfAnotherShapeGivesNothing) {
  std::vector<uint32_t> ids = {101, 7592, 102};
  for (const char* name : {"wrong_width.onnx", "pooled.onnx"}) {
    EmbeddingModelPtr m = load_model_from(test_model(name));
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(embed_ids(*m, ids), std::nullopt) << name;
  }
}

TEST(EmbedIds, PoolsEveryPositionAndNormalises) {
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  const std::vector<std::vector<uint32_t>> cases = {
      {101, 102},
      {101, 7592, 1010, 2088, 999, 102},
      {101, 7592, 7592, 7592, 102},
      // Ids 384 apart fall into one component.
      {101, 1000, 1384, 1768, 102},
  };
  for (const auto& ids : cases) {
    std::optional<std::vector<float>> v = embed_ids(*bag, ids);
    ASSERT_TRUE(v);
    std::vector<float> want = bag_vector(ids);
    ASSERT_EQ(v->size(), EMBED_DIMS);
    for (size_t k = 0; k < EMBED_DIMS; k++) EXPECT_NEAR((*v)[k], want[k], 1e-6) << k;
  }
}

// The engine's own telemetry client stays off: it would leave a log file in
// /tmp for every process and a store in the person's home.
TEST(LoadModelFrom, TheEngineWritesNothingOfItsOwn) {
  testing::TempHome home;
  // A file of that name may be left by an earlier process with the same id
  // (an older build, before the client was turned off): it must stay as it is.
  std::string log = "/tmp/mat-debug-" + std::to_string(getpid()) + ".log";
  auto stamp = [&]() -> std::optional<std::pair<ino_t, timespec>> {
    struct stat st {};
    if (stat(log.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_ino, st.st_mtim};
  };
  std::optional<std::pair<ino_t, timespec>> before = stamp();
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  std::vector<uint32_t> ids = {101, 7592, 102};
  ASSERT_TRUE(embed_ids(*bag, ids));
  std::optional<std::pair<ino_t, timespec>> after = stamp();
  EXPECT_EQ(after.has_value(), before.has_value()) << log;
  if (before && after) {
    EXPECT_EQ(after->first, before->first) << log;
    EXPECT_EQ(after->second.tv_sec, before->second.tv_sec) << log;
    EXPECT_EQ(after->second.tv_nsec, before->second.tv_nsec) << log;
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/.cache/Microsoft"));
}

TEST(EmbedWindow, FramesWithClsAndSepAndCutsAt126) {
  EmbeddingModelPtr bag = load_model_from(test_model("bag.onnx"));
  ASSERT_NE(bag, nullptr);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 200; i++) ids.push_back(2000 + i);
  std::vector<uint32_t> framed = {WORDPIECE_CLS};
  framed.insert(framed.end(), ids.begin(), ids.begin() + EMBED_WINDOW_TOKENS);
  framed.push_back(WORDPIECE_SEP);
  EXPECT_EQ(embed_window(*bag, ids), embed_ids(*bag, framed));
  EXPECT_EQ(embed_window(*bag, std::span<const uint32_t>(ids).first(3)),
            embed_ids(*bag, std::vector<uint32_t>{101, 2000, 2001, 2002, 102}));
}

// The int8 encoder against numpy's own forward pass of the same weights.
TEST(EmbedIds, Int8EncoderMatchesItsNumpyReference) {
  EmbeddingModelPtr bert = load_model_from(test_model("bert_int8.onnx"));
  ASSERT_NE(bert, nullptr);
  std::optional<nlohmann::json> ref =
      parse_json(testing::read_file(test_model("bert_int8.reference.json")));
  ASSERT_TRUE(ref && ref->contains("cases") && (*ref)["cases"].is_array());
  ASSERT_GE((*ref)["cases"].size(), 3u);
  for (const nlohmann::json& c : (*ref)["cases"]) {
    std::vector<uint32_t> ids;
    for (const nlohmann::json& id : c["ids"]) ids.push_back(id.get<uint32_t>());
    std::optional<std::vector<float>> v = embed_ids(*bert, ids);
    ASSERT_TRUE(v) << ids.size() << " ids";
    double worst = 0;
    for (size_t k = 0; k < EMBED_DIMS; k++)
      worst = std::max(worst, std::abs((*v)[k] - c["vector"][k].get<double>()));
    // The runtime's int8 products are summed as each processor can: with
    // VNNI in 32 bits, on AVX2 alone in pairs that may saturate 16 bits,
    // which moves a component by up to about 1.2e-4 (seen on an AMD EPYC).
    // A fault of the encoder's wiring (a mask, the pooling, the norm) moves
    // them by orders of magnitude more.
    EXPECT_LT(worst, 1e-3) << ids.size() << " ids";
  }
}

TEST(EmbedIds, OneModelServesManyThreads) {
  EmbeddingModelPtr bert = load_model_from(test_model("bert_int8.onnx"));
  ASSERT_NE(bert, nullptr);
  std::vector<uint32_t> ids = wordpiece_encode("concurrent runs share one loaded model");
  std::optional<std::vector<float>> alone = embed_window(*bert, ids);
  ASSERT_TRUE(alone);
  std::vector<std::optional<std::vector<float>>> got(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); i++)
    threads.emplace_back([&, i] { got[i] = embed_window(*bert, ids); });
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, alone);
}

// The engine's optimised form of a model is written on the first load and
// read (mapped) on the next; it gives exactly what the ONNX file gives. A form
// that is damaged, or was made from another file, is never used.
TEST(LoadModelFrom, EngineFormGivesTheSameVectorsAndFallsBack) {
  testing::TempHome home;
  std::string form_dir = home.at(".local/share/app.vorn.desktop/embed-cache");
  std::vector<std::vector<uint32_t>> inputs = {
      {101, 102},
      {101, 7592, 2088, 102},
      wordpiece_encode("an ordinary turn about the parser config and the retry queue"),
  };
  inputs[2].insert(inputs[2].begin(), 101);
  inputs[2].push_back(102);
  for (const char* name : {"bert_int8.onnx", "minilm_shape_int8.onnx", "bag.onnx"}) {
    EmbeddingModelPtr plain = load_model_from_onnx_only(test_model(name));
    ASSERT_NE(plain, nullptr) << name;
    EXPECT_FALSE(model_from_engine_form(*plain));
    EmbeddingModelPtr first = load_model_from(test_model(name));
    ASSERT_NE(first, nullptr) << name;
    EXPECT_FALSE(model_from_engine_form(*first)) << name;
    EmbeddingModelPtr second = load_model_from(test_model(name));
    ASSERT_NE(second, nullptr) << name;
    EXPECT_TRUE(model_from_engine_form(*second)) << name;
    for (const std::vector<uint32_t>& ids : inputs) {
      std::optional<std::vector<float>> want = embed_ids(*plain, ids);
      ASSERT_TRUE(want) << name;
      EXPECT_EQ(embed_ids(*first, ids), want) << name;
      EXPECT_EQ(embed_ids(*second, ids), want) << name;
    }
  }
  // Damage every form: the models still load, from their ONNX files, and
  // write the forms anew.
  size_t forms = 0;
  for (const auto& entry : std::filesystem::directory_iterator(form_dir)) {
    std::ofstream(entry.path(), std::ios::trunc) << "not a model";
    forms++;
  }
  EXPECT_EQ(forms, 3u);
  EmbeddingModelPtr again = load_model_from(test_model("bert_int8.onnx"));
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(model_from_engine_form(*again));
  again = load_model_from(test_model("bert_int8.onnx"));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(model_from_engine_form(*again));
  // A changed model file is another name: its old form is not read.
  std::string copy = home.write("models/m.onnx", testing::read_file(test_model("bag.onnx")));
  ASSERT_NE(load_model_from(copy), nullptr);
  EXPECT_TRUE(model_from_engine_form(*load_model_from(copy)));
  home.write("models/m.onnx", testing::read_file(test_model("bert_int8.onnx")));
  EmbeddingModelPtr changed = load_model_from(copy);
  ASSERT_NE(changed, nullptr);
  EXPECT_FALSE(model_from_engine_form(*changed));
  EXPECT_EQ(embed_ids(*changed, inputs[1]),
            embed_ids(*load_model_from_onnx_only(test_model("bert_int8.onnx")), inputs[1]));
}

// The process-wide cell: CTest runs each test in its own process, so this is
// the first load of the process.
TEST(LoadModel, AFailedLoadIsNotRetried) {
  testing::TempHome home;
  setenv("VORN_EMBED_MODEL", home.at("missing.onnx").c_str(), 1);
  std::vector<const EmbeddingModel*> first(4, reinterpret_cast<const EmbeddingModel*>(1));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < first.size(); i++)
    threads.emplace_back([&, i] { first[i] = load_model(); });
  for (std::thread& t : threads) t.join();
  for (const EmbeddingModel* m : first) EXPECT_EQ(m, nullptr);
  // The file appears (or the variable is fixed): still none in this process.
  setenv("VORN_EMBED_MODEL", test_model("bag.onnx").c_str(), 1);
  EXPECT_EQ(load_model(), nullptr);
  unsetenv("VORN_EMBED_MODEL");
}

}  // namespace
}  // namespace vorn
