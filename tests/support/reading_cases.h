// Tables of incoming JSON texts and what reading each must give: accepted, or refused with a
// message that begins a given way. Shared by the tests of the reading rules and of the records
// built on them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/readers.h"

namespace quip::test {

inline Json parse_case_json(const std::string& text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error());
  return v.ok() ? *v : Json();
}

struct RuleCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: accepted; else the message's beginning
};

// Reads each case's text with `read` (JSON in, a Result out) and checks its outcome.
template <class F>
void run_cases(const std::vector<RuleCase>& cases, F read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    auto r = read(parse_case_json(c.text));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().substr(0, std::string(c.error).size()), c.error) << r.error();
    }
  }
}

}  // namespace quip::test
