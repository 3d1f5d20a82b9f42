// The JSON reader over wide objects: duplicate keys are still marked and the key order kept, and
// an object of many keys parses in about the time of an array of as many strings (a key lookup
// that scans the object would make it quadratic).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "store/readers.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip {
namespace {

std::string key_of(size_t i) { return "key-" + std::to_string(i * 7919 % 1000003); }

// {"key-..":1,...} of `n` keys, each given `times` times in a row.
std::string wide_object(size_t n, int times) {
  std::string out = "{";
  for (size_t i = 0; i < n; ++i)
    for (int t = 0; t < times; ++t) out += (out.size() > 1 ? ",\"" : "\"") + key_of(i) + "\":1";
  return out + "}";
}

// ["key-..","1",...]: the same keys and values as array elements, a text of about the same size.
std::string same_size_array(size_t n, int times) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i)
    for (int t = 0; t < times; ++t) out += (out.size() > 1 ? ",\"" : "\"") + key_of(i) + "\",1";
  return out + "]";
}

double best_seconds(const std::string& text) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = parse_json(text);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_THAT(parsed, IsOk());
    best = std::min(best, took);
  }
  return best;
}

TEST(JsonParse, WideObjectsKeepOrderAndMarkDuplicates) {
  const struct {
    const char* label;
    size_t keys;
    int times;
  } cases[] = {
      {"few keys, scanned", 5, 1},
      {"few keys twice", 5, 2},
      {"many keys, hashed", 5000, 1},
      {"many keys twice", 5000, 2},
      {"many keys three times", 5000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto parsed = parse_json(wide_object(c.keys, c.times));
    ASSERT_THAT(parsed, IsOk());
    const Json& obj = *parsed;
    // The first of each key in place, then its marker; a third occurrence replaces the marker.
    const size_t per_key = c.times > 1 ? 2 : 1;
    ASSERT_EQ(obj.size(), c.keys * per_key);
    size_t at = 0;
    for (auto it = obj.begin(); it != obj.end(); ++it, ++at) {
      const size_t i = at / per_key;
      if (at % per_key == 0) {
        ASSERT_EQ(it.key(), key_of(i));
      } else {
        ASSERT_TRUE(is_duplicate_marker(it.key()));
        ASSERT_EQ(it.key().substr(5), key_of(i));
      }
    }
    const Json clean = without_duplicate_markers(obj);
    ASSERT_EQ(clean.size(), c.keys);
    at = 0;
    for (auto it = clean.begin(); it != clean.end(); ++it, ++at) ASSERT_EQ(it.key(), key_of(at));
  }
}

TEST(JsonParse, NestedWideObjectsAreEachTheirOwn) {
  auto parsed = parse_json(R"({"a": {"x": 1, "x": 2}, "b": [{"x": 3}], "a": {"y": 4}, "x": 5})");
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(without_duplicate_markers(*parsed).dump(), R"({"a":{"x":1},"b":[{"x":3}],"x":5})");
  size_t markers = 0;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) markers += is_duplicate_marker(it.key());
  EXPECT_EQ(markers, 1u);
  EXPECT_EQ((*parsed)["a"].size(), 2u) << "the inner duplicate is marked inside its own object";
}

// A bound on a ratio measured in the same run, far above what a linear reader shows (about 2)
// and far below a quadratic one (hundreds at this size).
TEST(JsonParse, WideObjectTakesAboutTheTimeOfAnArray) {
  constexpr size_t kKeys = 60000;
  const struct {
    const char* label;
    int times;
  } cases[] = {{"distinct keys", 1}, {"every key twice", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string object = wide_object(kKeys, c.times);
    const std::string array = same_size_array(kKeys, c.times);
    const double object_s = best_seconds(object);
    const double array_s = best_seconds(array);
    EXPECT_LE(object_s, 10 * array_s) << object.size() << " bytes: object " << object_s << " s, array " << array_s
                                      << " s";
  }
}

}  // namespace
}  // namespace quip
