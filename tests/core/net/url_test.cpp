// The URL parser against tables of the URL Standard's behaviour: serialisations of absolute
// and relative inputs, hosts (IDNA, IPv4 shorthand, IPv6), failures, and form pairs.
#include <gtest/gtest.h>

#include "net/url.h"

namespace quip::net {
namespace {

struct Case {
  const char* input;
  const char* base;  // nullptr: absolute
  const char* href;  // nullptr: failure
};

TEST(Url, ParsesAndSerialisesTheTable) {
  const Case cases[] = {
      {"https://example.com", nullptr, "https://example.com/"},
      {"HTTPS://EXAMPLE.com/A?b#c", nullptr, "https://example.com/A?b#c"},
      {"http://example.com:80/x", nullptr, "http://example.com/x"},
      {"http://example.com:8080/x", nullptr, "http://example.com:8080/x"},
      {"https://example.com:443", nullptr, "https://example.com/"},
      {"  https://example.com/a b  ", nullptr, "https://example.com/a%20b"},
      {"https://ex\tample.com/\n", nullptr, "https://example.com/"},
      {"https://example.com/a/./b/../c", nullptr, "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/c", nullptr, "https://example.com/c"},
      {"https://example.com/..", nullptr, "https://example.com/"},
      {"https://example.com\\a\\b", nullptr, "https://example.com/a/b"},
      {"https://user:pa ss@example.com/", nullptr, "https://user:pa%20ss@example.com/"},
      {"https://münchen.de/", nullptr, "https://xn--mnchen-3ya.de/"},
      {"https://xn--mnchen-3ya.de/", nullptr, "https://xn--mnchen-3ya.de/"},
      {"https://EXAMPLE%2Ecom/", nullptr, "https://example.com/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://127.0.0.1./", nullptr, "http://127.0.0.1/"},
      {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
      {"http://[2001:db8:0:0:0:0:0:1]/", nullptr, "http://[2001:db8::1]/"},
      {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
      {"https://example.com/?q=a b'", nullptr, "https://example.com/?q=a%20b%27"},
      {"https://example.com/#a b", nullptr, "https://example.com/#a%20b"},
      {"https://example.com/é", nullptr, "https://example.com/%C3%A9"},
      {"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
      {"file:///tmp/x", nullptr, "file:///tmp/x"},
      {"ftp://example.com/f", nullptr, "ftp://example.com/f"},
      {"/img/a.gif", "https://example.com/page/x", "https://example.com/img/a.gif"},
      {"img/a.gif", "https://example.com/page/x", "https://example.com/page/img/a.gif"},
      {"//cdn.example.com/a.png", "https://example.com/page", "https://cdn.example.com/a.png"},
      {"?q=1", "https://example.com/p?x", "https://example.com/p?q=1"},
      {"#f", "https://example.com/p?x", "https://example.com/p?x#f"},
      {"../a", "https://example.com/b/c/d", "https://example.com/b/a"},
      {"https:other/path", "https://example.com/b/", "https://example.com/b/other/path"},
      // Failures.
      {"", nullptr, nullptr},
      {"example.com", nullptr, nullptr},
      {"https://", nullptr, nullptr},
      {"https://exa mple.com/", nullptr, nullptr},
      {"https://ex%20ample.com/", nullptr, nullptr},
      {"http://1.2.3.256/", nullptr, nullptr},
      {"http://[::1/", nullptr, nullptr},
      {"http://example.com:99999/", nullptr, nullptr},
      {"http://xn--a/", nullptr, nullptr},
      {"https://user@/", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " base " + (c.base ? c.base : "-"));
    std::optional<Url> base;
    if (c.base) {
      base = parse_url(c.base);
      ASSERT_TRUE(base);
    }
    auto url = parse_url(c.input, base ? &*base : nullptr);
    if (!c.href) {
      EXPECT_FALSE(url) << url->href();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(Url, ComponentsOfAParsedLink) {
  auto u = parse_url("https://www.Example.com:8443/a/b/?x=1&y=2#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host_text(), "www.example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->pathname(), "/a/b/");
  EXPECT_EQ(u->query, "x=1&y=2");
  EXPECT_EQ(u->fragment, "frag");
}

TEST(Url, FormPairs) {
  auto pairs = parse_form_pairs("t=1m30s&&a+b=c%20d&empty&x=%zz&u=%C3%A9");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"t", "1m30s"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"a b", "c d"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"empty", ""}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"x", "%zz"}));
  EXPECT_EQ(pairs[4], (std::pair<std::string, std::string>{"u", "\u00e9"}));
}

}  // namespace
}  // namespace quip::net
