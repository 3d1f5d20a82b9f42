// The shared reading rules of incoming records, as tables of JSON texts and outcomes.
#include <gtest/gtest.h>

#include "store/readers.h"
#include "support/reading_cases.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip {
namespace {

using test::RuleCase;
using test::run_cases;
const auto parse = &test::parse_case_json;

// Each row gives a name, a JSON text and the expected error, with nullptr for a text that must be
// accepted. Unknown keys are skipped even when repeated, but a known key given twice is an error.
// 9223372036854775808 is one more than a signed 64-bit integer can hold. A record may also come as
// an array of its fields in order, shorter than the full list but not longer.
TEST(Readers, MemePatchRules) {
  run_cases(
      {
          {"empty", "{}", nullptr},
          {"unknown_key", R"({"colour": {"deep": [1,2]}, "colour": 3})", nullptr},
          {"title_twice", R"({"title": "a", "title": "b"})", "duplicate field `title`"},
          {"width_fraction", R"({"width": 12.5})", "invalid type: floating point `12.5`"},
          {"width_exponent", R"({"width": 1e3})", "invalid type: floating point"},
          {"width_too_big", R"({"width": 9223372036854775808})", "invalid value: integer `9223372036854775808`"},
          {"width_negative", R"({"width": -3})", nullptr},
          {"title_number", R"({"title": 5})", "invalid type: integer `5`, expected a string"},
          {"tags_not_strings", R"({"tags": ["a", 1]})", "invalid type: integer `1`"},
          {"string_value", R"("patch")", "invalid type: string \"patch\", expected struct MemePatch"},
          {"number_value", "7", "invalid type: integer `7`, expected struct MemePatch"},
          {"array_form", R"(["T", "s", true])", nullptr},
          {"array_too_long", R"([null,null,null,null,null,null,null,null,null,null,null])", "invalid length 11"},
      },
      read_meme_patch);
  auto p = read_meme_patch(parse(R"({"title": null, "template": null, "tags": [], "width": -3,
                                     "suggestion": "{}"})"));
  ASSERT_THAT(p, IsOk());
  EXPECT_FALSE(p->title.has_value()) << "null title is no change";
  ASSERT_TRUE(p->template_.has_value());
  EXPECT_FALSE(p->template_->has_value()) << "null template clears";
  ASSERT_TRUE(p->tags.has_value());
  EXPECT_TRUE(p->tags->empty());
  // A negative width is accepted as it stands; the reader checks the type and the range of the
  // integer, not its meaning.
  EXPECT_EQ(p->width, std::optional<int64_t>(-3));
  // The suggestion stays text: "{}" arrives as a two-character string and is not parsed into an
  // object.
  EXPECT_EQ(p->suggestion, std::optional<std::optional<std::string>>(std::string("{}")));
  auto absent = read_meme_patch(parse("{}"));
  // For an absent key the outer optional is empty, while for a null it is filled and the inner one
  // is empty. patch_meme depends on this difference to tell keep from clear.
  EXPECT_FALSE(absent->template_.has_value());
  auto arr = read_meme_patch(parse(R"(["T", "s", true])"));
  // In the array form the position decides the field: title first, slug second, favorite third.
  EXPECT_EQ(arr->title, std::optional<std::string>("T"));
  EXPECT_EQ(arr->favorite, std::optional<bool>(true));
}

// id and name are required, and id is reported first when both are missing. Null is handled field
// by field: it is an error for emoji, but accepted for ownerId and members. An array that is too
// short fails on its length and not on a missing field.
TEST(Readers, BinderUpsertRules) {
  run_cases(
      {
          {"only_id", R"({"id": "b"})", "missing field `name`"},
          {"nothing", R"({})", "missing field `id`"},
          {"minimal", R"({"id": "b", "name": "N"})", nullptr},
          {"emoji_null", R"({"id": "b", "name": "N", "emoji": null})", "invalid type: null"},
          {"owner_null", R"({"id": "b", "name": "N", "ownerId": null})", nullptr},
          {"array_missing_name", R"(["b"])", "invalid length 1"},
      },
      read_binder_upsert);
  auto b = read_binder_upsert(parse(R"({"id": "b", "name": "N", "members": null})"));
  ASSERT_THAT(b, IsOk());
  // Optional fields that are left out get plain defaults, an empty emoji and not shared, whereas
  // owner and members stay absent so that upsert_binder keeps the stored ones.
  EXPECT_EQ(b->emoji, "");
  EXPECT_FALSE(b->shared);
  EXPECT_FALSE(b->owner_id.has_value());
  EXPECT_FALSE(b->members.has_value()) << "null members counts as absent";
  auto m = read_binder_upsert(parse(R"({"id": "b", "name": "N", "members": [{"a": 1, "a": 2}]})"));
  ASSERT_THAT(m, IsOk());
  // The first of the two values is kept, so what gets stored is an ordinary object with the key
  // once.
  EXPECT_EQ(m->members->dump(), "[{\"a\":1}]") << "no duplicate marker leaks into stored JSON";
}

}  // namespace
}  // namespace quip
