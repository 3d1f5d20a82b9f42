// Every site rule against the HTTPS stand-in: Reddit posts and share links, X through its
// proxy, Imgur, Giphy, Klipy, pages with meta tags, direct media, refusals and redirects; then
// the media download with its size limit.
#include <gtest/gtest.h>

#include "collect/reddit.h"
#include "collect/resolve.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "support/temp_dir.h"
#include "util/files.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::collect {
namespace {

using test::StandInServer;

// Wraps one post object in the nesting of a Reddit listing: an array holding one listing, whose
// data.children holds one child, whose data is the post. The text is pasted in unescaped, so
// post_json must be a complete JSON object or the whole answer stops parsing.
std::string reddit_listing(const std::string& post_json) {
  return R"([{"data":{"children":[{"data":)" + post_json + "}]}}]";
}

// One row of the table below. An empty urls picks the failure branch, where only message is
// compared; otherwise urls and title are compared and message is ignored. Failure rows leave out
// the last member, which then starts as nullopt.
struct Expect {
  const char* name;
  const char* link;
  std::vector<std::string> urls;  // empty: a failure with `message`
  std::string message;
  // No title and an empty title are different results: a page without og:title gives nullopt,
  // while the Giphy link without a dash gives "".
  std::optional<std::string> title;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own server and these
// routes, and routes added inside a test do not reach the next.
class Sites : public ::testing::Test {
 protected:
  void SetUp() override {
    s.reply("GET www.reddit.com/r/memes/comments/abc/cat.json", 200,
            reddit_listing(R"({"title":"Cat","url":"https://i.redd.it/cat.png"})"), "application/json");
    // This route and the next two fail in different ways (HTML with status 200, status 429, broken
    // JSON labelled as JSON), yet the table expects the same kRedditRefusal for all of them.
    s.reply("GET www.reddit.com/r/memes/comments/html.json", 200, "<html></html>", "text/html");
    s.reply("GET www.reddit.com/r/memes/comments/limited.json", 429, "{}", "application/json");
    s.reply("GET www.reddit.com/r/memes/comments/broken.json", 200, "{not json", "application/json");
    s.redirect("GET redd.it/abc", "https://www.reddit.com/r/memes/comments/abc/cat/");
    s.redirect("GET redd.it/elsewhere", "https://example.com/landing");
    s.reply("GET example.com/landing", 200, R"(<meta property="og:image" content="/l.png">)", "text/html");
    s.on("GET www.reddit.com/r/memes/s/share403", [](const httplib::Request&, httplib::Response& res) {
      res.status = 403;
      res.set_header("Location", "https://www.reddit.com/r/memes/comments/abc/cat/");
    });
    s.redirect("GET www.reddit.com/r/memes/s/code", "https://www.reddit.com/r/memes/comments/abc/cat/");
    // The expected title is "Look", so the t.co link at the end of the text must be cut off. Both
    // media come back in this order, the photo with ?name=orig added and the video address
    // unchanged.
    s.reply("GET api.fxtwitter.com/status/123", 200,
            R"({"tweet":{"text":"Look https://t.co/x","media":{"all":[{"type":"photo","url":"https://pbs.twimg.com/media/p.jpg"},{"type":"video","url":"https://video.twimg.com/v.mp4"}]}}})",
            "application/json");
    s.reply("GET api.fxtwitter.com/status/404", 404, "{}", "application/json");
    // Status 200 with a bad body has to give the JSON message, unlike the 404 above, which is
    // reported by its status.
    s.reply("GET api.fxtwitter.com/status/777", 200, "not json", "application/json");
    // The path has no status number, so the proxy is not the source here and the page's own tags
    // are used.
    s.reply("GET x.com/home", 200, R"(<meta property="og:image" content="https://pbs.twimg.com/x.png">)", "text/html");
    // The GIF is placed second on purpose: /b.gif must win over the earlier /a.jpg. The title
    // loses its " - GIPHY" ending and becomes "Nice".
    s.reply("GET example.com/page", 200,
            R"(<meta property="og:title" content="Nice - GIPHY"><meta property="og:image" content="/a.jpg"><meta property="og:image" content="/b.gif">)",
            "text/html; charset=utf-8");
    // Tags count even on an error page, so this 404 still yields its image. The 403 below has no
    // tags and becomes kSiteRefused, while a 200 without tags becomes kPageWithoutMedia.
    s.reply("GET example.com/gone", 404, R"(<meta property="og:image" content="https://example.com/g.png">)",
            "text/html");
    s.reply("GET example.com/plain", 200, "<p>no tags</p>", "text/html");
    s.reply("GET example.com/refused", 403, "no", "text/html");
    s.reply("GET example.com/doc.pdf", 200, "%PDF", "application/pdf");
    // An empty content type leaves nothing between "is" and the comma in the expected message.
    s.on("GET example.com/untyped", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("???", "");
    });
    s.reply("GET media.example.com/cat.png", 200, "PNGDATA", "image/png");
    s.redirect("GET example.com/r1", "https://example.com/r2");
    s.redirect("GET example.com/r2", "https://media.example.com/cat.png");
    // A chain of nine redirects, loop0 to loop9. Eight are allowed, which gets as far as loop8,
    // and its redirect is the one too many.
    for (int i = 0; i < 9; ++i)
      s.redirect("GET example.com/loop" + std::to_string(i), "https://example.com/loop" + std::to_string(i + 1));
    // The image address is not a web address, so it must be dropped. Nothing usable is left, and
    // the result is the same as for a page without tags.
    s.reply("GET example.com/local", 200, R"(<meta property="og:image" content="file:///etc/passwd">)", "text/html");
    // Answers with tags only when the User-Agent contains Discordbot, so the row passes only if
    // the resolver sends such a name. "KLIPY: Wave GIF" must be trimmed to "Wave".
    s.on("GET klipy.com/gifs/wave", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("User-Agent").find("Discordbot") == std::string::npos) {
        res.status = 403;
        return;
      }
      res.set_content(R"(<meta property="og:title" content="KLIPY: Wave GIF"><meta property="og:image" content="https://klipy.com/w.gif">)",
                      "text/html");
    });
  }
  StandInServer s{StandInServer::Tls::Yes, {"*"}};
};

TEST_F(Sites, ResolveEveryRule) {
  // The Imgur and Giphy rows have no route above, because the link itself holds the answer. For
  // funny-cat-dance-xyz9 the part after the last dash is the id, and the words before it become
  // the title "funny cat dance".
  const Expect cases[] = {
      {"reddit post", "https://old.reddit.com/r/memes/comments/abc/cat/?x=1#y", {"https://i.redd.it/cat.png"}, "", "Cat"},
      {"reddit short link", "https://redd.it/abc", {"https://i.redd.it/cat.png"}, "", "Cat"},
      {"reddit share link", "https://www.reddit.com/r/memes/s/code", {"https://i.redd.it/cat.png"}, "", "Cat"},
      {"short link elsewhere", "https://redd.it/elsewhere", {"https://example.com/l.png"}, "", std::nullopt},
      {"reddit html answer", "https://reddit.com/r/memes/comments/html", {}, kRedditRefusal},
      {"reddit 429", "https://reddit.com/r/memes/comments/limited", {}, kRedditRefusal},
      {"reddit broken json", "https://reddit.com/r/memes/comments/broken", {}, kRedditRefusal},
      {"x post", "https://x.com/someone/status/123?s=20", {"https://pbs.twimg.com/media/p.jpg?name=orig", "https://video.twimg.com/v.mp4"}, "", "Look"},
      {"x refused", "https://twitter.com/a/status/404", {}, "Couldn't read that post (X said 404 Not Found)."},
      {"x not json", "https://x.com/a/statuses/777", {}, "Couldn't reach that link: the answer is not valid JSON"},
      {"x without status", "https://x.com/home", {"https://pbs.twimg.com/x.png"}, "", std::nullopt},
      {"imgur gifv", "https://i.imgur.com/abc.gifv", {"https://i.imgur.com/abc.mp4"}, "", std::nullopt},
      {"giphy page", "https://WWW.www.giphy.com/gifs/funny-cat-dance-xyz9/", {"https://i.giphy.com/media/xyz9/giphy.gif"}, "", "funny cat dance"},
      {"giphy no dash", "https://giphy.com/gifs/xyz9", {"https://i.giphy.com/media/xyz9/giphy.gif"}, "", ""},
      {"page gif second", "https://example.com/page", {"https://example.com/b.gif"}, "", "Nice"},
      {"page 404 with tags", "https://example.com/gone", {"https://example.com/g.png"}, "", std::nullopt},
      {"page without tags", "https://example.com/plain", {}, kPageWithoutMedia},
      {"page refused", "https://example.com/refused", {}, kSiteRefused},
      {"pdf", "https://example.com/doc.pdf", {}, "That link is application/pdf, not a meme."},
      {"untyped", "https://example.com/untyped", {}, "That link is , not a meme."},
      {"direct image after redirects", "https://example.com/r1", {"https://media.example.com/cat.png"}, "", std::nullopt},
      {"too many redirects", "https://example.com/loop0", {}, "Couldn't reach that link: Maximum (8) redirects followed"},
      {"local file in page", "https://example.com/local", {}, kPageWithoutMedia},
      {"klipy user agent", "https://klipy.com/gifs/wave", {"https://klipy.com/w.gif"}, "", "Wave"},
      {"not a link", "see https://example.com", {}, kNotALink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_media_links(c.link);
    if (c.urls.empty()) {
      // The streamed text is evaluated only when the assertion fails, that is when links did come
      // back, so reading the first one does not touch a failed result.
      ASSERT_FALSE(got.ok()) << got->at(0).url;
      EXPECT_EQ(got.error(), c.message);
      continue;
    }
    ASSERT_THAT(got, IsOk());
    // Must stop the test on a mismatch, since the loop below indexes both lists up to the expected
    // size.
    ASSERT_EQ(got->size(), c.urls.size());
    for (size_t i = 0; i < c.urls.size(); ++i) {
      EXPECT_EQ((*got)[i].url, c.urls[i]);
      EXPECT_EQ((*got)[i].title, c.title);
    }
  }
}

TEST_F(Sites, RedditRequestsCarryRedditsUserAgent) {
  ASSERT_THAT(resolve_media_links("https://www.reddit.com/r/memes/comments/abc/cat/"), IsOk());
  // Without this flag the test would also pass if the post had never been requested, because the
  // check inside the loop would not run.
  bool saw = false;
  for (const auto& r : s.seen())
    if (r.host == "www.reddit.com" && r.path == "/r/memes/comments/abc/cat.json") {
      saw = true;
      EXPECT_EQ(r.header("User-Agent"), kRedditUserAgent);
    }
  EXPECT_TRUE(saw);
}

TEST_F(Sites, DownloadsMediaWithinTheLimit) {
  test::TempDir dir;
  s.reply("GET media.example.com/missing.png", 404, "", "text/plain");
  s.on("GET media.example.com/huge.mp4", [](const httplib::Request&, httplib::Response& res) {
    // Declares a length one byte over the limit and then sends no body, so kTooLarge can come only
    // from the declared length.
    res.set_content_provider(kMediaSizeLimit + 1, "video/mp4", [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  // A chunked answer declares no length, so here the limit must be applied to the bytes as they
  // arrive. The provider has no end of its own: it hands out 1 MiB at a time until a write fails
  // because the client has gone.
  s.on("GET media.example.com/endless.mp4", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
      static const std::string chunk(1 << 20, 'z');
      return sink.write(chunk.data(), chunk.size());
    });
  });

  // Two redirects lie between this link and the file, and final_url must name the last address,
  // not the one asked for.
  auto ok = download_media("https://example.com/r1", dir.path());
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(ok->final_url, "https://media.example.com/cat.png");
  EXPECT_EQ(quip::read_file(ok->file).value(), "PNGDATA");

  struct C { const char* url; std::string message; } failures[] = {
      {"https://media.example.com/missing.png", "The file wasn't there (404 Not Found)."},
      {"https://media.example.com/huge.mp4", kTooLarge},
      {"https://media.example.com/endless.mp4", kTooLarge},
      {"file:///etc/passwd", "Couldn't reach that link: only http and https addresses are fetched"},
      {"::not a url", "Couldn't reach that link: the address isn't a valid URL"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.url);
    auto got = download_media(c.url, dir.path());
    ASSERT_THAT(got, ErrorIs(c.message));
  }
  // Nothing is left behind by the failures: only the one good download.
  size_t files = 0;
  // Adds one for each regular file, the bool counting as 0 or 1, and does not look into
  // subfolders.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace quip::collect
