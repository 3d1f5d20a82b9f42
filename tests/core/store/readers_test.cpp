// The shared reading rules of incoming records, as tables of JSON texts and outcomes.
#include <gtest/gtest.h>

#include "store/readers.h"

namespace quip {
namespace {

Json parse(const std::string& text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error());
  return v.ok() ? *v : Json();
}

struct RuleCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: accepted; else the message's beginning
};

template <class F>
void run_cases(const std::vector<RuleCase>& cases, F read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    auto r = read(parse(c.text));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().substr(0, std::string(c.error).size()), c.error) << r.error();
    }
  }
}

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
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->title.has_value()) << "null title is no change";
  ASSERT_TRUE(p->template_.has_value());
  EXPECT_FALSE(p->template_->has_value()) << "null template clears";
  ASSERT_TRUE(p->tags.has_value());
  EXPECT_TRUE(p->tags->empty());
  EXPECT_EQ(p->width, std::optional<int64_t>(-3));
  EXPECT_EQ(p->suggestion, std::optional<std::optional<std::string>>(std::string("{}")));
  auto absent = read_meme_patch(parse("{}"));
  EXPECT_FALSE(absent->template_.has_value());
  auto arr = read_meme_patch(parse(R"(["T", "s", true])"));
  EXPECT_EQ(arr->title, std::optional<std::string>("T"));
  EXPECT_EQ(arr->favorite, std::optional<bool>(true));
}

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
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->emoji, "");
  EXPECT_FALSE(b->shared);
  EXPECT_FALSE(b->owner_id.has_value());
  EXPECT_FALSE(b->members.has_value()) << "null members counts as absent";
  auto m = read_binder_upsert(parse(R"({"id": "b", "name": "N", "members": [{"a": 1, "a": 2}]})"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->members->dump(), "[{\"a\":1}]") << "no duplicate marker leaks into stored JSON";
}

TEST(Readers, ExchangeRecords) {
  run_cases(
      {
          {"in_meme_without_data", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"createdAt":1,"deleted":false})", nullptr},
          {"in_meme_data_null", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"data":null,"createdAt":1,"deleted":false})", "invalid type: null, expected struct Data"},
          {"in_meme_no_deleted", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"createdAt":1})", "missing field `deleted`"},
          {"data_title_null", R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"data":{"title":null},"createdAt":1,"deleted":false})", "invalid type: null, expected a string"},
      },
      read_in_meme);
  auto im = read_in_meme(parse(R"({"id":"i","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"createdAt":1,"deleted":true})"));
  ASSERT_TRUE(im.ok());
  EXPECT_EQ(im->data.title, "");
  EXPECT_FALSE(im->data.layers.has_value());
  EXPECT_FALSE(im->data.favorite);
  auto d = read_data(parse(R"({"layers": null, "tags": ["x"], "layers2": 1})"));
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->layers.has_value());
  auto dl = read_data(parse(R"({"layers": {"doc": "{}"}})"));
  ASSERT_TRUE(dl.ok() && dl->layers.has_value());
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

  const std::string remote =
      R"({"id":"r","sha256":"s","kind":"image","mime":"m","ext":"png","bytes":1,"title":"t","slug":"s","tags":[],"ownerId":OWNER,"ownerName":"n","createdAt":1,"deleted":false})";
  auto with_owner = [&](const std::string& owner) {
    std::string t = remote;
    t.replace(t.find("OWNER"), 5, owner);
    return t;
  };
  auto rm = read_remote_meme(parse(with_owner("\"o\"")));
  ASSERT_TRUE(rm.ok()) << rm.error();
  EXPECT_FALSE(rm->width.has_value());
  EXPECT_FALSE(rm->template_.has_value());
  auto rn = read_remote_meme(parse(with_owner("null")));
  ASSERT_FALSE(rn.ok());
  auto list = read_remote_memes(parse("[" + with_owner("\"o\"") + "," + with_owner("null") + "]"));
  EXPECT_FALSE(list.ok()) << "one refused element refuses the list";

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

TEST(Readers, RegionsAndPointer) {
  auto r = read_regions_text(R"([{"x0":1,"y0":2.5,"x1":-3,"y1":4}, [1,2,3,4], [1,2,3,4,true]])");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_FALSE((*r)[0].drawn);
  EXPECT_FLOAT_EQ((*r)[0].y0, 2.5f);
  EXPECT_FLOAT_EQ((*r)[0].x1, -3.0f);
  EXPECT_FALSE((*r)[1].drawn);
  EXPECT_TRUE((*r)[2].drawn);
  const std::pair<const char*, const char*> refused[] = {
      {R"([{"x0":"1","y0":2,"x1":3,"y1":4}])", "invalid type: string"},
      {"[[1,2,3]]", "invalid length 3"},
      {R"([{"x0":1,"y0":2,"x1":3,"y1":4,"drawn":null}])", "invalid type: null"},
      {"[] x", "parse error"},
      {"", "parse error"},
  };
  for (auto [text, msg] : refused) {
    SCOPED_TRACE(text);
    auto bad = read_regions_text(text);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind(msg, 0), 0u) << bad.error();
  }
  auto bad = read_regions_text("[1,");
  EXPECT_NE(bad.error().find("line 1"), std::string::npos) << bad.error();

  auto p = read_pointer_text(" {\"path\": \"/lib\", \"other\": 1}\n");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->path, "/lib");
  EXPECT_FALSE(read_pointer_text("{\"path\": \"/a\", \"path\": \"/b\"}").ok());
  EXPECT_FALSE(read_pointer_text("{\"path\": \"/a\"} {}").ok());
  EXPECT_FALSE(read_pointer_text("[\"/a\"]").ok());
}

TEST(Readers, WritersKeepKeyOrder) {
  Data d;
  d.title = "t";
  d.layers = Layers{"i", "n", "{}"};
  EXPECT_EQ(data_to_json(d).dump(),
            "{\"title\":\"t\",\"slug\":\"\",\"sourceUrl\":null,\"template\":null,\"parentId\":null,"
            "\"favorite\":false,\"foundText\":null,\"tags\":[],\"binders\":[],"
            "\"layers\":{\"id\":\"i\",\"name\":\"n\",\"doc\":\"{}\"}}");
  auto back = read_data(data_to_json(d));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->layers->name, "n");
}

}  // namespace
}  // namespace quip
