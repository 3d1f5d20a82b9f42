// The pure pieces of link collection as tables: link parsing, media address tests, HTML
// unescaping, title cleaning, the page reader, dash parts, Reddit and X answers.
#include <gtest/gtest.h>

#include "collect/link.h"
#include "collect/page_meta.h"
#include "collect/reddit.h"
#include "collect/resolve.h"
#include "collect/sites.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::collect {
namespace {

// Pins down the steps that turn a pasted link into media addresses and titles: the link is parsed,
// its address tested for media, and a page, Reddit or X answer searched for what to fetch. Nothing
// here uses the network, since the HTML and JSON are written inline. In the tables a null or
// absent expectation means that nothing may be found. Page, Reddit and X results are lists of
// address and title, and their order is checked along with their content.
TEST(ParseLink, AcceptsOnlyTrimmedWebLinks) {
  struct C { const char* text; const char* href; } cases[] = {
      {"  https://example.com/a.gif \n", "https://example.com/a.gif"},
      {"HTTPS://Example.com/x", "https://example.com/x"},
      {"http://example.com", "http://example.com/"},
      {"https://example.com/a b", nullptr},
      {"https://example.com/a\tb", nullptr},
      {"https://example.com/a\u00a0b", nullptr},
      {"look at https://example.com", nullptr},
      {"ftp://example.com/a", nullptr},
      {"file:///etc/passwd", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"example.com/a.gif", nullptr},
  };
  // Only outer whitespace is trimmed. A space, tab or no-break space inside refuses the text,
  // although a lenient URL parser might escape or drop it. Accepted links come back normalised,
  // with scheme and host in lower case and an empty path turned into "/".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto link = parse_link(c.text);
    if (!c.href) {
      EXPECT_FALSE(link);
      continue;
    }
    ASSERT_TRUE(link);
    EXPECT_EQ(link->href(), c.href);
  }
}

TEST(MediaAddress, GifAndDirectMediaTests) {
  struct C { const char* text; bool gif; bool media; } cases[] = {
      {"https://e.com/a.gif", true, true},
      {"https://e.com/A.GIF?x=1", true, true},
      {"https://e.com/a.gif#frag", true, true},
      {"a/relative.gif", true, true},
      {"https://e.com/a.gifv", false, true},
      {"https://e.com/a.gif/more", false, false},
      {"https://e.com/V.MP4?x=1", false, true},
      {"https://e.com/page?file=a.mp4", false, false},
      {"https://e.com/a.jpeg", false, true},
      {"https://e.com/a.webm", false, true},
      {"https://e.com/a.html", false, false},
  };
  // The ending is judged on the path alone and without case: "?x=1" and "#frag" do not hide it,
  // and "?file=a.mp4" does not supply it. A relative address works too, so no full URL is
  // required. A gifv address counts as media but not as a GIF.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_gif_url(c.text), c.gif);
    EXPECT_EQ(is_direct_media_url(c.text), c.media);
  }
}

TEST(PageMeta, UnescapesFiveReferencesOnce) {
  EXPECT_EQ(unescape_html("a &quot;b&quot; &#39;c&#39; &lt;d&gt; &amp;e"), "a \"b\" 'c' <d> &e");
  // Replacement is a single pass. Unescaping the result again would turn "&lt;" into "<", which
  // the page never said.
  EXPECT_EQ(unescape_html("&amp;lt;"), "&lt;");
  EXPECT_EQ(unescape_html("&nbsp;&#x41;"), "&nbsp;&#x41;");
}

TEST(PageMeta, CleansTitles) {
  // Longer than the 80 characters a title may keep.
  std::string hundred(100, 'a');
  struct C { std::string in; std::optional<std::string> out; } cases[] = {
      {"  Dancing Cat - Find & Share on GIPHY ", "Dancing Cat"},
      {"KLIPY: KLIPY: Wave GIF GIF", "Wave"},
      {"Funny \u2013 View & Share", "Funny"},
      {"A | Tenor middle - GIPHY end", "A"},
      {"Imgur", std::nullopt},
      {"GIPHY", std::nullopt},
      {" - GIPHY", std::nullopt},
      {"post title : r/memes", "post title"},
      {hundred, std::string(80, 'a')},
      {std::string(90, 'a') + "\u00e9", std::string(80, 'a')},
  };
  // Site prefixes and trailing "GIF" words are removed repeatedly, and the text is cut at the
  // first site suffix, so "A | Tenor middle - GIPHY end" leaves "A". A title with nothing left
  // becomes absent, not an empty string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_page_title(c.in), c.out);
  }
}

TEST(PageMeta, ReadsTagsInEitherOrderAndCase) {
  EXPECT_EQ(meta_content("<META CONTENT='x.png' NAME='og:image'>", {"og:image"}), "x.png");
  // Either kind of quote ends the value, so the apostrophe cuts this one short.
  EXPECT_EQ(meta_content(R"(<meta property="og:title" content="Bob's cat">)", {"og:title"}), "Bob");
  // The order of the names asked for decides, not the order of the tags in the page.
  EXPECT_EQ(meta_content(R"(<meta property="twitter:title" content="T"><meta property="og:title" content="O">)",
                         {"og:title", "twitter:title"}),
            "O");
  EXPECT_EQ(meta_content(R"(<meta property="og:image" content="a?x=1&amp;y=2">)", {"og:image"}), "a?x=1&y=2");
  EXPECT_FALSE(meta_content("<p>nothing</p>", {"og:image"}));
}

TEST(PageMeta, CollectPageChoosesAndResolves) {
  // Relative addresses resolve against this page: "c.png" lands beside the post as /post/c.png,
  // while "/b.gif" starts at the root.
  auto page = *net::parse_url("https://www.example.com/post/1");
  struct C {
    const char* name;
    std::string html;
    std::optional<std::string> url;
    std::optional<std::string> title;
  } cases[] = {
      {"gif second wins", R"(<meta property="og:image" content="/a.jpg"><meta content="/b.gif" property="og:image">)",
       "https://www.example.com/b.gif", std::nullopt},
      {"video over jpeg",
       R"(<meta property="og:image" content="/a.jpg"><meta property="og:video" content="https://v.example.com/v.mp4">)",
       "https://v.example.com/v.mp4", std::nullopt},
      {"gif over video",
       R"(<meta property="og:image" content="/a.gif"><meta property="og:video" content="https://v.example.com/v.mp4">)",
       "https://www.example.com/a.gif", std::nullopt},
      {"player page ignored",
       R"(<meta property="og:image" content="/a.jpg"><meta property="og:video" content="https://v.example.com/player">)",
       "https://www.example.com/a.jpg", std::nullopt},
      {"scheme-relative", R"(<meta property="og:image" content="//cdn.example.com/x.png">)",
       "https://cdn.example.com/x.png", std::nullopt},
      {"title cleaned", R"(<meta property="og:title" content="Cat - Imgur"><meta name="twitter:image" content="c.png">)",
       "https://www.example.com/post/c.png", "Cat"},
      {"local file refused", R"(<meta property="og:image" content="file:///etc/passwd">)", std::nullopt, std::nullopt},
      {"nothing", "<html><title>x</title></html>", std::nullopt, std::nullopt},
  };
  // A GIF image wins wherever it stands among the tags, then a video whose address is direct
  // media, then the first image. The player page has no media ending, so the JPEG is kept. A file
  // address is refused after resolving, which leaves nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = collect_page(c.html, page);
    if (!c.url) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    // The tags are candidates for one pick, so a page yields a single item however many it names.
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].url, *c.url);
    EXPECT_EQ((*found)[0].title, c.title);
  }
}

TEST(SiteRules, DashPartsAndHosts) {
  // The last dash part is taken as an id and dropped. With one part only, nothing is left and the
  // result is empty, whereas an absent input stays absent.
  EXPECT_EQ(split_dash_parts(std::string("funny-cat-dance-abc123")), "funny cat dance");
  EXPECT_EQ(split_dash_parts(std::string("abc123")), "");
  EXPECT_EQ(split_dash_parts(std::nullopt), std::nullopt);
  EXPECT_TRUE(host_is_or_under("reddit.com", "reddit.com"));
  EXPECT_TRUE(host_is_or_under("old.reddit.com", "reddit.com"));
  // A plain suffix test would accept this host. The match must be the whole name or begin after a
  // dot.
  EXPECT_FALSE(host_is_or_under("notreddit.com", "reddit.com"));
  EXPECT_EQ(normalised_host(*net::parse_url("https://WWW.www.Example.com/")), "example.com");
}

TEST(Reddit, JsonAddressOfAPost) {
  auto post = *net::parse_url("https://old.reddit.com/r/memes/comments/abc/title/?utm=1#top");
  // The host becomes www, the query, fragment and closing slash go, and ".json" is added to the
  // path.
  EXPECT_EQ(reddit_json_url(post).href(), "https://www.reddit.com/r/memes/comments/abc/title.json");
}

nlohmann::json listing(nlohmann::json post) {
  // Wraps a post the way Reddit answers, as an array whose first listing holds it at
  // data.children[0].data. The arrays are spelled out because nlohmann reads a braced list of
  // pairs that start with a string as an object.
  return nlohmann::json::array({{{"data", {{"children", nlohmann::json::array({{{"data", post}}})}}}}});
}

TEST(Reddit, PicksMediaInOrderOfPreference) {
  using J = nlohmann::json;
  struct C {
    const char* name;
    J post;
    std::vector<std::string> urls;
    std::optional<std::string> title;
  } cases[] = {
      {"video without query",
       {{"title", "Vid"}, {"secure_media", {{"reddit_video", {{"fallback_url", "https://v.redd.it/x/DASH_720.mp4?src=1"}}}}}},
       {"https://v.redd.it/x/DASH_720.mp4"}, "Vid"},
      {"crosspost",
       {{"title", "outer"}, {"crosspost_parent_list", J::array({{{"title", "inner"}, {"url", "https://i.redd.it/a.png"}}})}},
       {"https://i.redd.it/a.png"}, "inner"},
      {"gallery",
       {{"title", "G"},
        {"gallery_data", {{"items", J::array({{{"media_id", "a"}}, {{"media_id", "b"}}, {{"media_id", "c"}}})}}},
        {"media_metadata",
         {{"a", {{"s", {{"gif", "https://i.redd.it/a.gif"}, {"mp4", "https://x/a.mp4"}}}}},
          {"b", {{"s", J::object()}}},
          {"c", {{"s", {{"u", "https://preview.redd.it/c.jpg?w=1&amp;s=2"}}}}}}}},
       {"https://i.redd.it/a.gif", "https://preview.redd.it/c.jpg?w=1&s=2"}, "G"},
      {"imgur gifv", {{"url_overridden_by_dest", "https://i.imgur.com/x.gifv"}}, {"https://i.imgur.com/x.mp4"},
       std::nullopt},
      {"preview mp4 variant",
       {{"url", "https://example.com/article"},
        {"preview", {{"images", J::array({{{"source", {{"url", "https://p/s.jpg"}}},
                                           {"variants", {{"mp4", {{"source", {{"url", "https://p/v.mp4?a=1&amp;b=2"}}}}}}}}})}}}},
       {"https://p/v.mp4?a=1&b=2"}, std::nullopt},
  };
  // The video loses its query, and a crosspost takes both address and title from its parent. The
  // gallery follows gallery_data, skips "b" because it has no address, and unescapes the "&amp;"
  // in "c". The preview's mp4 variant is preferred to its still source.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = reddit_media_from_listing(listing(c.post));
    ASSERT_THAT(got, IsOk());
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(got->size(), c.urls.size());
    for (size_t i = 0; i < c.urls.size(); ++i) {
      EXPECT_EQ((*got)[i].url, c.urls[i]);
      // Every picture of a gallery carries the title of the post.
      EXPECT_EQ((*got)[i].title, c.title);
    }
  }
  auto text_post = reddit_media_from_listing(listing({{"title", "just words"}, {"url", "https://www.reddit.com/r/x"}}));
  // A post that links back to Reddit has no media, and that is an error, not an empty list.
  ASSERT_THAT(text_post, ErrorIs(kRedditNoMedia));
}

TEST(XAnswer, TitlesAndPhotoSuffix) {
  using J = nlohmann::json;
  J answer = {{"tweet",
               {{"text", "  so true https://t.co/abc"},
                {"media", {{"all", J::array({{{"type", "photo"}, {"url", "https://pbs.twimg.com/media/a.jpg"}},
                                             {{"type", "photo"}, {"url", "https://pbs.twimg.com/media/b.jpg?name=small"}},
                                             {{"type", "video"}, {"url", "https://video.twimg.com/v.mp4"}},
                                             {{"type", "photo"}}})}}}}}};
  auto got = x_media_from_answer(answer);
  ASSERT_THAT(got, IsOk());
  // Four entries give three results, because the photo without an address is skipped.
  ASSERT_EQ(got->size(), 3u);
  // The suffix for the original size is added only to a photo without a query, so "name=small"
  // below stays and the video is left alone.
  EXPECT_EQ((*got)[0].url, "https://pbs.twimg.com/media/a.jpg?name=orig");
  EXPECT_EQ((*got)[1].url, "https://pbs.twimg.com/media/b.jpg?name=small");
  EXPECT_EQ((*got)[2].url, "https://video.twimg.com/v.mp4");
  // The closing t.co link and the outer spaces are removed from the text.
  EXPECT_EQ((*got)[0].title, "so true");
  // Once the link is removed no text remains, so the title is absent. The entry has no type and is
  // still accepted.
  J only_link = {{"tweet", {{"text", "https://t.co/x"}, {"media", {{"all", J::array({{{"url", "https://v/x.mp4"}}})}}}}}};
  EXPECT_EQ(x_media_from_answer(only_link)->at(0).title, std::nullopt);
  // The media key is missing altogether here, which must give the same error and not fail on the
  // lookup.
  auto none = x_media_from_answer(J{{"tweet", {{"text", "hi"}}}});
  ASSERT_THAT(none, ErrorIs(kXNoMedia));
}

}  // namespace
}  // namespace quip::collect
