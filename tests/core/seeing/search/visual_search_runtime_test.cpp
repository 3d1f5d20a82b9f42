// Visual search with the real ONNX Runtime and a tiny text encoder written by python3-onnx
// (token vectors looked up and averaged, with the real input and output names): the load
// failures and what stays behind, then whole searches over a models folder whose files are
// all present at their table sizes.
#include <gtest/gtest.h>

#include "models/model_tables.h"
#include "search_fixture.h"
#include "seeing/visual_search.h"
#include "seeing/visual_search_internal.h"
#include "support/library_fixture.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::seeing {
namespace {

namespace fs = std::filesystem;

// Rows 602 ("cat</w>") and 100, 111, 359 ("d", "o", "g</w>") of a 1002 x 3 table; every
// other token looks up zeros. The output is the mean over the ids.
constexpr const char* kLookupEncoder = R"(
t = np.zeros((1002, 3), dtype=np.float32)
t[602] = [3, 0, 0]
t[100] = [0, 3, 0]
t[111] = [0, 3, 0]
t[359] = [0, 3, 0]
table = numpy_helper.from_array(t, "table")
ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, None])
out = helper.make_tensor_value_info("text_embeds", TensorProto.FLOAT, [1, 3])
nodes = [helper.make_node("Gather", ["table", "input_ids"], ["rows"], axis=0),
         helper.make_node("ReduceMean", ["rows"], ["text_embeds"], axes=[1], keepdims=0)]
save(helper.make_graph(nodes, "lookup", [ids], [out], initializer=[table]))
)";

// A name outside the table only records a non-fatal failure and yields 0, so the caller carries
// on. In WholeSearches a 0 for the tokenizer then stops the test at the ASSERT_LT on its size.
uint64_t table_size(const char* name) {
  for (const auto& e : models::search_model_files())
    if (e.name == name) return e.size;
  ADD_FAILURE() << name << " is not in the search table";
  return 0;
}

// Each test gets its own temporary models folder with the runtime linked in and an empty Seeing.
// dir must stay declared before models, because models is built from dir.path() and members are
// initialised in declaration order.
class VisualSearchRuntime : public ::testing::Test {
 protected:
  VisualSearchRuntime() : models(dir.path() / "models") { quip::test::link_runtime_into(models); }

  // The ASSERT here returns from this helper alone, not from the test, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void write_encoder() {
    auto made = quip::test::make_onnx_model(kLookupEncoder, models / search::kTextModelFile);
    ASSERT_THAT(made, IsOk());
  }
  void write_tokenizer(std::string text) { quip::test::write_file(models / search::kTokenizerFile, text); }

  quip::test::TempDir dir;
  fs::path models;
  Seeing seeing;
};

TEST_F(VisualSearchRuntime, AMissingEncoderLeavesTheModelEmpty) {
  write_tokenizer(test::clip_like_definition().dump());
  auto v = search::query_vector(models, seeing, "cat");
  ASSERT_FALSE(v.ok());
  // rfind with position 0 is a starts-with check: the fixed part of the message is pinned, the
  // reason after the colon is left open.
  EXPECT_EQ(v.error().rfind("Couldn't load clip-text-b32-q8.onnx: ", 0), 0u) << v.error();
  EXPECT_FALSE(seeing.text_model);
  EXPECT_FALSE(seeing.last_query);
}

// All three calls share one Seeing. The encoder file is good throughout, so the test shows that a
// tokenizer failure keeps no half-loaded model and that the next call reads the file afresh.
TEST_F(VisualSearchRuntime, AnUnreadableTokenizerLeavesTheModelEmptyUntilItIsFixed) {
  ASSERT_NO_FATAL_FAILURE(write_encoder());
  auto missing = search::query_vector(models, seeing, "cat");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Couldn't read the search tokenizer: ", 0), 0u) << missing.error();
  EXPECT_FALSE(seeing.text_model);

  write_tokenizer("{\"model\": {\"type\": \"Unigram\"}}");
  auto wrong = search::query_vector(models, seeing, "cat");
  ASSERT_THAT(wrong, ErrorIs("Couldn't read the search tokenizer: unsupported model type \"Unigram\""));
  EXPECT_FALSE(seeing.text_model);

  write_tokenizer(test::clip_like_definition().dump());
  auto fixed = search::query_vector(models, seeing, "cat");
  ASSERT_THAT(fixed, IsOk());
  // The ids are start, 602 and end. Start and end look up zeros, so the mean is {3, 0, 0} / 3 =
  // {1, 0, 0}, already of length one.
  EXPECT_EQ(*fixed, (std::vector<float>{1, 0, 0}));
  EXPECT_TRUE(seeing.text_model);
}

TEST_F(VisualSearchRuntime, WholeSearches) {
  ASSERT_NO_FATAL_FAILURE(write_encoder());
  ASSERT_NO_FATAL_FAILURE(test::pad_onnx_model(models / search::kTextModelFile, table_size(search::kTextModelFile)));
  std::string definition = test::clip_like_definition().dump();
  const uint64_t tokenizer_size = table_size(search::kTokenizerFile);
  ASSERT_LT(definition.size(), tokenizer_size);
  // Trailing spaces are legal JSON whitespace, so the file reaches its table size and still parses
  // to the same definition. The check above matters because resize would cut a longer text short.
  definition.resize(tokenizer_size, ' ');
  write_tokenizer(definition);
  test::fill_search_models(models);
  ASSERT_TRUE(search::search_models_ready(models));

  quip::test::TempLibrary lib;
  const std::string cat = quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(std::string(64, 'a')));
  const std::string dog = quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(std::string(64, 'b')));
  quip::test::add_meme(lib, quip::test::MemeSpec{}.with_sha(std::string(64, 'c')));
  // The first two vectors have length one (0.96² + 0.28² = 1). Against "cat" = {1, 0, 0} the three
  // score 0.96, 0.28 and 0, and just the first comes back; "dog" mirrors this with the second.
  test::add_seen(lib.db(), std::string(64, 'a'), {0.96f, 0.28f, 0});
  test::add_seen(lib.db(), std::string(64, 'b'), {0.28f, 0.96f, 0});
  test::add_seen(lib.db(), std::string(64, 'c'), {0, 0, 1});

  auto cats = search_by_text(lib.db(), models, seeing, "Cat");
  ASSERT_THAT(cats, IsOk());
  ASSERT_EQ(cats->size(), 1u);
  EXPECT_EQ((*cats)[0].id, cat);
  EXPECT_EQ((*cats)[0].score, 0.96f);

  auto dogs = search_by_text(lib.db(), models, seeing, " dog ");
  ASSERT_THAT(dogs, IsOk());
  ASSERT_EQ(dogs->size(), 1u);
  EXPECT_EQ((*dogs)[0].id, dog);
  EXPECT_EQ((*dogs)[0].score, 0.96f);
  EXPECT_EQ(seeing.last_query->text, "dog");
  // Five ids, three of them {0, 3, 0}, average to {0, 1.8, 0}; scaling to length one gives {0, 1,
  // 0}. The text is held trimmed, and it has replaced "cat".
  EXPECT_EQ(seeing.last_query->vector, (std::vector<float>{0, 1, 0}));

  EXPECT_TRUE(search_by_text(lib.db(), models, seeing, "xyz")->empty());  // zeros: matches nothing
}

}  // namespace
}  // namespace quip::seeing
