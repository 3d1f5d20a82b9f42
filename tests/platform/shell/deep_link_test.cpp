// Reading the application's links: routes, query decoding, the join code, scheme case, and
// which arguments count as a link.
#include <gtest/gtest.h>

#include "linux/links/deep_link.h"
#include "linux/links/link_url.h"

namespace quip::shell {
namespace {

using K = DeepLink::Kind;

// Checks how links handed to the application are read, from the raw text to the action it asks
// for. Each row of the table gives a link and the DeepLink that parse_deep_link should return; the
// fields left out default to nothing expected. The other tests take the lower layers apart:
// parse_link_url splits a link, query_value finds and decodes one parameter, and
// first_link_argument and startup_link pick a link out of the command line.
struct Case {
  const char* link;
  K kind;
  const char* url = "";
  std::optional<std::string> page = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  const char* code = "";
};

TEST(DeepLink, TableOfLinks) {
  const Case cases[] = {
      {"quipstack://save?url=https%3A%2F%2Fx.com%2Fa.gif&page=https%3A%2F%2Fx.com%2Fp&title=Hello+world", K::Save,
       "https://x.com/a.gif", "https://x.com/p", "Hello world"},
      {"jestfolio://save?url=https://a.b/c.png", K::Save, "https://a.b/c.png"},
      {"QuipStack://save?url=u", K::Save, "u"},                        // scheme case ignored
      {"quipstack://save?page=https://a.b/", K::Ignore},                 // no url: ignored
      {"quipstack://save?url=a&url=b", K::Save, "a"},                    // first occurrence counts
      {"quipstack://save?url=%E2%9C%93", K::Save, "\u2713"},             // UTF-8 escapes
      {"quipstack://save?url=%FF", K::Save, "\uFFFD"},                   // invalid UTF-8
      {"quipstack://save?url=u&page=javascript:alert(1)", K::Save, "u"},  // page only http(s)
      {"quipstack://save?url=u&page=file:///etc/passwd", K::Save, "u"},
      {"quipstack://save?url=u&page=HTTPS://Example.com/x", K::Save, "u", "HTTPS://Example.com/x"},
      {"quipstack://save?url=u&title=", K::Save, "u", std::nullopt, ""},
      {"quipstack://save?url=u&page=http://", K::Save, "u"},             // no host: dropped
      {"quipstack://join/ABC123", K::Join, "", std::nullopt, std::nullopt, "ABC123"},
      {"quipstack://join//ABC123//", K::Join, "", std::nullopt, std::nullopt, "ABC123"},
      {"quipstack://join/A%20B", K::Join, "", std::nullopt, std::nullopt, "A%20B"},  // escapes kept
      {"quipstack://join", K::Join, "", std::nullopt, std::nullopt, ""},
      {"quipstack://join/", K::Join, "", std::nullopt, std::nullopt, ""},
      {"quipstack://JOIN/x", K::ShowMain},                               // host is case-sensitive
      {"quipstack://link/abc", K::ShowMain},
      {"quipstack://", K::ShowMain},
      {"quipstack:save?url=x", K::ShowMain},                             // no host
      {"https://example.com/save?url=x", K::Ignore},
      {"not a link", K::Ignore},
      {"", K::Ignore},
      {"://save?url=x", K::Ignore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    DeepLink d = parse_deep_link(c.link);
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind == K::Save) {
      EXPECT_EQ(d.url, c.url);
      EXPECT_EQ(d.page, c.page);
      // An expected title is compared, and so is one the link carries. The row with an empty
      // title= therefore has to give an empty string, not a missing value.
      if (c.title || std::string(c.link).find("title=") != std::string::npos) { EXPECT_EQ(d.title, c.title); }
    }
    // The code is compared only for Join, where an empty one is still a Join: both join and join/
    // give "".
    if (c.kind == K::Join) { EXPECT_EQ(d.code, c.code); }
  }
}

TEST(DeepLink, QueryValueAndFormDecoding) {
  auto u = parse_link_url("quipstack://save?a=1&b=x+y%2Bz&&c&a=2#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "quipstack");
  EXPECT_EQ(u->host, "save");
  EXPECT_EQ(query_value(*u, "a"), "1");
  // '+' becomes a space before escapes are decoded, so the %2B in x+y%2Bz survives as a real plus
  // sign.
  EXPECT_EQ(query_value(*u, "b"), "x y+z");
  // A name without '=' is present with an empty value, whereas the absent d below gives nullopt.
  EXPECT_EQ(query_value(*u, "c"), "");
  EXPECT_EQ(query_value(*u, "d"), std::nullopt);
  u = parse_link_url("quipstack://save?url=%zz%4");
  ASSERT_TRUE(u);
  EXPECT_EQ(query_value(*u, "url"), "%zz%4");  // malformed escapes stay as written
}

TEST(DeepLink, LinkArguments) {
  // Options are skipped and the first link wins, even with the older-looking scheme ahead of a
  // second link.
  EXPECT_EQ(first_link_argument({"/usr/bin/quipstack", "--background", "jestfolio://join/x", "quipstack://a"}),
            "jestfolio://join/x");
  EXPECT_EQ(first_link_argument({"/usr/bin/quipstack", "QUIPSTACK://join/x"}), "QUIPSTACK://join/x");
  // A scheme followed by a colon alone does not count; the argument needs the "://" as well.
  EXPECT_EQ(first_link_argument({"/usr/bin/quipstack", "quipstack:join"}), std::nullopt);
  EXPECT_EQ(first_link_argument({"/usr/bin/quipstack"}), std::nullopt);
  EXPECT_EQ(startup_link({"q", "quipstack://join/x"}), "quipstack://join/x");
  // Here startup_link differs from first_link_argument: a link that comes after --background is
  // not taken.
  EXPECT_EQ(startup_link({"q", "--background", "quipstack://join/x"}), std::nullopt);
  EXPECT_EQ(startup_link({"q", "https://x"}), std::nullopt);
}

}  // namespace
}  // namespace quip::shell
