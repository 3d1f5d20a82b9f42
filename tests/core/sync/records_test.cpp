// The sync records read by the shared rules (a table of JSON texts and outcomes each) and the
// writers that keep their keys in order.
#include <gtest/gtest.h>

#include "store/readers.h"
#include "support/reading_cases.h"
#include "support/result_matchers.h"
#include "sync/records.h"

using quip::test::IsOk;

namespace quip {
namespace {

using test::RuleCase;
using test::run_cases;
const auto parse = &test::parse_case_json;

TEST(SyncRecords, ExchangeRecords) {
  // A row is a label, the JSON text and the expected error, with nullptr for a text that must be
  // accepted. Absent and null are different things here: "data" may be left out but not be null,
  // and the same goes for "title" inside it, while "deleted" has no default and must be present.
  run_cases(
      {
          {"in_meme_without_data", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"createdAt":1,"deleted":false})", nullptr},
          {"in_meme_data_null", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"data":null,"createdAt":1,"deleted":false})", "invalid type: null, expected struct Data"},
          {"in_meme_no_deleted", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"createdAt":1})", "missing field `deleted`"},
          {"data_title_null", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"data":{"title":null},"createdAt":1,"deleted":false})", "invalid type: null, expected a string"},
      },
      read_in_meme);
  auto im = read_in_meme(parse(R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"createdAt":1,"deleted":true})"));
  ASSERT_THAT(im, IsOk());
  EXPECT_EQ(im->data.title, "");
  EXPECT_FALSE(im->data.layers.has_value());
  EXPECT_FALSE(im->data.favorite);
  // A null "layers" reads the same as an absent one, and the unknown key "layers2" is ignored.
  auto d = read_data(parse(R"({"layers": null, "tags": ["x"], "layers2": 1})"));
  ASSERT_THAT(d, IsOk());
  EXPECT_FALSE(d->layers.has_value());
  // The doc stays a string and is not parsed; a missing id reads as empty, the case for which
  // apply_meme_layers makes a new id.
  auto dl = read_data(parse(R"({"layers": {"doc": "{}"}})"));
  ASSERT_THAT(dl, IsOk());
  ASSERT_TRUE(dl->layers.has_value());
  EXPECT_EQ(dl->layers->doc, "{}");
  EXPECT_EQ(dl->layers->id, "");

  run_cases(
      {
          {"defaults", R"({"id":"b","name":"N","deleted":false})", nullptr},
          {"no_deleted", R"({"id":"b","name":"N"})", "missing field `deleted`"},
      },
      read_in_binder);
  auto ib = read_in_binder(parse(R"({"id":"b","name":"N","deleted":false})"));
  EXPECT_EQ(ib->position, 0);
  EXPECT_EQ(ib->created_at, 0);

  // OWNER stands without quotes so that a quoted string or a bare null can take its place; the
  // text is not valid JSON until with_owner has filled it in.
  const std::string remote =
      R"({"id":"r","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"title":"t","slug":"s","tags":[],"ownerId":OWNER,"ownerName":"n","createdAt":1,"deleted":false})";
  auto with_owner = [&](const std::string& owner) {
    std::string t = remote;
    t.replace(t.find("OWNER"), 5, owner);
    return t;
  };
  auto rm = read_remote_meme(parse(with_owner("\"o\"")));
  ASSERT_THAT(rm, IsOk());
  EXPECT_FALSE(rm->file.width.has_value());
  EXPECT_FALSE(rm->template_.has_value());
  // The owner is required in a shared record, unlike width and template, which may be missing.
  auto rn = read_remote_meme(parse(with_owner("null")));
  ASSERT_FALSE(rn.ok());
  auto list = read_remote_memes(parse("[" + with_owner("\"o\"") + "," + with_owner("null") + "]"));
  EXPECT_FALSE(list.ok()) << "one refused element refuses the list";

  // An entry of "memes" is an id with a number, written as an array of exactly two. A bare id is
  // refused, not read with a default number, while whole lists may be left out.
  run_cases(
      {
          {"empty", "{}", nullptr},
          {"pairs", R"({"memes": [["a", 3]], "removedBinders": ["b"]})", nullptr},
          {"single_id", R"({"memes": ["a"]})", "invalid type: string \"a\", expected a tuple of size 2"},
          {"short_pair", R"({"memes": [["a"]]})", "invalid length 1, expected a tuple of size 2"},
      },
      read_sent);
  auto s = read_sent(parse(R"({"memes": [["a", 3]]})"));
  EXPECT_EQ(s->memes[0], (std::pair<std::string, int64_t>("a", 3)));
}

// Comparing the dumped text, not parsed values, is what makes key order count. Empty optional
// fields are written as null and empty lists as [], not left out, and read_data must accept those
// nulls again.
TEST(SyncRecords, WritersKeepKeyOrder) {
  Data d;
  d.title = "t";
  d.layers = Layers{"i", "n", "{}"};
  EXPECT_EQ(data_to_json(d).dump(),
            "{\"title\":\"t\",\"slug\":\"\",\"sourceUrl\":null,\"template\":null,\"parentId\":null,"
            "\"favorite\":false,\"foundText\":null,\"tags\":[],\"binders\":[],"
            "\"layers\":{\"id\":\"i\",\"name\":\"n\",\"doc\":\"{}\"}}");
  auto back = read_data(data_to_json(d));
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(back->layers->name, "n");
}

}  // namespace
}  // namespace quip
