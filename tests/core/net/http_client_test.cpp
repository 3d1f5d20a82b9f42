// The HTTP client against a local plain-HTTP server: redirects and their limit, the body cap,
// heads without bodies, the stall limit, schemes other than http(s), and the test-mode refusal
// of every address outside loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/part_download.h"
#include "util/environment.h"
#include "util/sha256.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::net {
namespace {

// The routes every test here reads.
class LocalServer : public test::StandInServer {
 public:
  LocalServer() {
    reply("GET /hello", 200, "hello world", "text/plain");
    on("GET /redirect/*", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.path.substr(std::string("/redirect/").size()));
      if (n == 0) {
        res.set_content("arrived", "text/plain");
      } else {
        res.set_redirect("/redirect/" + std::to_string(n - 1));
      }
    });
    redirect("GET /to-file", "file:///etc/passwd");
    reply("GET /big", 200, std::string(100000, 'x'), "application/octet-stream");
    stream("GET /chunked", test::Streamed{.body = std::string(100000, 'y'), .chunk = 1000, .chunked = true});
    // Three bytes of a thousand, then nothing until the server ends.
    stream("GET /stall", test::Streamed{.body = "abc" + std::string(997, 'z'), .hold_at = 3, .break_after = 3});
  }
};

HttpClient client(long redirects = 8, long stall = 0) {
  ClientOptions o;
  o.user_agent = "QuipStack/0.1 (tests)";
  o.total_timeout_ms = 20000;
  o.max_redirects = redirects;
  o.stall_seconds = stall;
  return HttpClient(o);
}

TEST(HttpClient, FetchesWholeBodies) {
  LocalServer s;
  auto got = client().fetch(Request{s.url("/hello")});
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got.value->head.status, 200);
  EXPECT_EQ(got.value->body, "hello world");
  ASSERT_NE(got.value->head.header("content-type"), nullptr);
  EXPECT_EQ(*got.value->head.header("Content-Type"), "text/plain");
  EXPECT_EQ(got.value->head.content_length, 11u);
}

TEST(HttpClient, FollowsRedirectsUpToTheLimit) {
  LocalServer s;
  auto eight = client(8).fetch(Request{s.url("/redirect/8")});
  ASSERT_THAT(eight, IsOk());
  EXPECT_EQ(eight.value->body, "arrived");
  EXPECT_EQ(eight.value->head.final_url, s.url("/redirect/0"));
  auto nine = client(8).fetch(Request{s.url("/redirect/9")});
  ASSERT_FALSE(nine.ok());
  EXPECT_EQ(nine.failure.kind, FailKind::Transport);
  EXPECT_NE(nine.failure.text.find("redirect"), std::string::npos) << nine.failure.text;
}

TEST(HttpClient, RefusesRedirectsAndRequestsOutsideHttp) {
  LocalServer s;
  auto redirected = client().fetch(Request{s.url("/to-file")});
  EXPECT_FALSE(redirected.ok());
  auto direct = client().fetch(Request{"file:///etc/passwd"});
  EXPECT_FALSE(direct.ok());
}

TEST(HttpClient, CapsBodiesReadWhole) {
  LocalServer s;
  for (const char* path : {"/big", "/chunked"}) {
    SCOPED_TRACE(path);
    auto capped = client().fetch(Request{s.url(path)}, 50000);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.failure.kind, FailKind::TooLarge);
    auto whole = client().fetch(Request{s.url(path)}, 100000);
    ASSERT_THAT(whole, IsOk());
    EXPECT_EQ(whole.value->body.size(), 100000u);
  }
}

TEST(HttpClient, HeadOnlyReadsNoBody) {
  LocalServer s;
  auto head = client().head_only(Request{s.url("/big")});
  ASSERT_THAT(head, IsOk());
  EXPECT_EQ(head.value->status, 200);
  EXPECT_EQ(head.value->content_length, 100000u);
}

TEST(HttpClient, StopsAStalledTransfer) {
  LocalServer s;
  auto got = client(8, 1).fetch(Request{s.url("/stall")});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure.kind, FailKind::Transport);
}

TEST(HttpClient, TestModeRefusesAddressesOutsideLoopback) {
  ASSERT_TRUE(env::test_mode());
  // 192.0.2.1 is a documentation address: it must never even be tried.
  auto got = client().fetch(Request{"http://192.0.2.1:9/"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure.kind, FailKind::Transport);
}

TEST(PartDownload, VerifiesTheDigestBeforeTheFinalName) {
  LocalServer s;
  test::TempDir dir;
  std::string body(100000, 'x');
  uint64_t seen = 0, announced = 0;
  PartDownload d;
  d.url = s.url("/big");
  d.part_path = dir / "tool.part";
  d.destination = dir / "tool";
  d.expected_sha256 = sha256_hex(body);
  d.executable = true;
  d.request_failed_prefix = "Couldn't download: ";
  d.mismatch_text = "Wrong digest.";
  d.on_length = [&](uint64_t n) { announced = n; };
  d.on_bytes = [&](uint64_t n) { seen += n; };
  auto ok = download_part_file(client(), d);
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(seen, 100000u);
  EXPECT_EQ(announced, 100000u);
  EXPECT_TRUE(std::filesystem::exists(dir / "tool"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tool.part"));
  EXPECT_NE(std::filesystem::status(dir / "tool").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);

  d.destination = dir / "other";
  d.expected_sha256 = sha256_hex("something else");
  auto bad = download_part_file(client(), d);
  ASSERT_THAT(bad, ErrorIs("Wrong digest."));
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tool.part"));

  d.url = s.url("/missing");
  auto missing = download_part_file(client(), d);
  ASSERT_THAT(missing, ErrorIs("Couldn't download: the server answered 404 Not Found"));

  d.url = s.url("/chunked");
  d.max_bytes = 5000;
  d.too_large_text = "Too big.";
  auto big = download_part_file(client(), d);
  ASSERT_THAT(big, ErrorIs("Too big."));

  d.url = s.url("/stall");
  d.max_bytes.reset();
  auto stalled = download_part_file(client(8, 1), d);
  ASSERT_FALSE(stalled.ok());
  EXPECT_TRUE(stalled.error().starts_with("Download interrupted: ")) << stalled.error();
}

TEST(FolderLock, OneDownloadPerFolder) {
  test::TempDir dir;
  auto first = FolderLock::try_acquire(dir.path());
  ASSERT_TRUE(first);
  EXPECT_FALSE(FolderLock::try_acquire(dir.path()));
  first.reset();
  EXPECT_TRUE(FolderLock::try_acquire(dir.path()));
}

// The caller's address rule holds on every hop: a redirect to an address it refuses ends the
// request before anything is asked there, whatever hops came before; the hops it allows are
// followed as usual. Every host name reaches this one server, so a followed hop would be seen.
TEST(HttpClient, AddressRuleHoldsForEveryRedirect) {
  test::StandInServer s;
  s.take_all_hosts();
  const std::string port = std::to_string(s.port());
  s.reply("GET /file", 200, "the file", "text/plain");
  s.redirect("GET /to-mirror", "http://mirror.example:" + port + "/file");
  s.redirect("GET /to-other-loopback", "http://127.0.0.2:" + port + "/file");
  s.redirect("GET /to-local", "/file");
  s.redirect("GET /hop", "/to-mirror");
  ClientOptions o;
  o.total_timeout_ms = 20000;
  // https anywhere, plain http only to 127.0.0.1 (the updater's rule).
  o.address_allowed = [](std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://127.0.0.1:");
  };
  const struct {
    const char* label;
    std::string url;
    std::vector<std::string> asked;  // the paths the server saw
    const char* refused;              // the refused address, or null for a fetched file
  } cases[] = {
      {"a redirect to another host's plain http", s.url("/to-mirror"), {"/to-mirror"}, "http://mirror.example:"},
      {"a redirect to another loopback address", s.url("/to-other-loopback"), {"/to-other-loopback"}, "http://127.0.0.2:"},
      {"two hops, the second refused", s.url("/hop"), {"/hop", "/to-mirror"}, "http://mirror.example:"},
      {"a first address refused", "http://mirror.example:" + port + "/file", {}, "http://mirror.example:"},
      {"a redirect that stays allowed", s.url("/to-local"), {"/to-local", "/file"}, nullptr},
  };
  size_t seen_before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = HttpClient(o).fetch(Request{c.url});
    const std::vector<std::string> all = s.paths();
    const std::vector<std::string> asked(all.begin() + static_cast<long>(seen_before), all.end());
    seen_before = all.size();
    EXPECT_EQ(asked, c.asked);
    if (!c.refused) {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(got.value->body, "the file");
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.failure.kind, FailKind::Refused);
    EXPECT_NE(got.failure.text.find(c.refused), std::string::npos) << got.failure.text;
  }
  // Without a rule the same redirect is followed (the rule is what refuses it above).
  ClientOptions plain;
  plain.total_timeout_ms = 20000;
  auto followed = HttpClient(plain).fetch(Request{s.url("/to-mirror")});
  ASSERT_THAT(followed, IsOk());
  EXPECT_EQ(followed.value->body, "the file");
}

}  // namespace
}  // namespace quip::net
