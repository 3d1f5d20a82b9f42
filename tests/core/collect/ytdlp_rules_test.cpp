// yt-dlp's message mapping, line splitting, FFmpeg progress, Vimeo links, link start times, the
// clip stretch and the info document.
#include <gtest/gtest.h>

#include <cmath>

#include "collect/video_link.h"
#include "collect/ytdlp.h"

namespace quip::collect {
namespace {

// Each stream is a whole standard error text, and the order of the rules matters where two could
// match. "Private video. Sign in" gets the signed-in answer and not the shorter private one, and
// the DRM line wins although it also says "login". Copy protection is recognised even in an [info]
// line, with no ERROR present. Text that matches no rule is quoted after "Couldn't get that
// video:", cut after its first sentence, so "See the list of formats" is dropped.
TEST(YtDlpMessage, MapsErrorStreams) {
  struct C { const char* stream; const char* message; } cases[] = {
      {"ERROR: [site] abc123: Video unavailable\n", "That video isn't there any more, or the link is wrong."},
      {"ERROR: [generic] Unsupported URL: https://e.com/x\n", "That link isn't a video Quipstack knows how to get."},
      {"ERROR: [s] id: Private video. Sign in if you've been granted access\n",
       "That video needs you to be signed in to see it, so Quipstack can't get it. Download it yourself and drop the "
       "file in."},
      {"ERROR: [s] id: This is a private video\n", "That video is private."},
      {"ERROR: Requested format is not available. See the list of formats\n",
       "Couldn't get that video: Requested format is not available."},
      {"ERROR: nothing to see here\n", "Couldn't get that video: nothing to see here"},
      {"WARNING: meh\n", "Couldn't get a video from that link."},
      {"[info] skd://key\n", "That video is copy-protected by the site, so it can't be made into a GIF."},
      {"ERROR: This video is DRM protected; login\n",
       "That video is copy-protected by the site, so it can't be made into a GIF."},
      {"noise\r\nERROR:ERROR: [x] y: HTTP Error 404: Not Found\r\n",
       "That video isn't there any more, or the link is wrong."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    EXPECT_EQ(yt_dlp_error_message(c.stream), c.message);
  }
}

TEST(YtDlpLines, SplitsAtLfAndCrWithoutEmptyLines) {
  std::vector<std::string> lines;
  LineSplitter s([&](const std::string& l) { lines.push_back(l); });
  // The CR ending this chunk and the LF opening the next are one break cut in two, so the splitter
  // must not report an empty line between them. "B" is held across feeds until its LF comes, and
  // "Z" has no line end yet, so it is not handed over.
  s.feed("A\r");
  s.feed("\n\r\rB");
  s.feed("\nZ");
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "B"}));
}

TEST(FfmpegProgress, ReadsTimeFields) {
  // 0 h + 1 min + 2.50 s gives 60 + 2.5 = 62.5, which a double holds exactly, so plain equality
  // works.
  EXPECT_EQ(ffmpeg_progress_seconds("frame=1 time=00:01:02.50 bitrate=1"), 62.5);
  EXPECT_EQ(ffmpeg_progress_seconds("time=01:00:00"), 3600.0);
  EXPECT_EQ(ffmpeg_progress_seconds("time=00:00:00.00"), 0.0);
  EXPECT_FALSE(ffmpeg_progress_seconds("[download] 10%"));
}

// The number becomes the player's video id, wherever it stands in a channel or group path. A path
// part after it moves into the "h" parameter, while the query and fragment are dropped. A showcase
// number is not a video id, so that link comes back unchanged, as does one on another host.
TEST(Vimeo, PageLinksBecomePlayerLinks) {
  struct C { const char* in; const char* out; } cases[] = {
      {"https://vimeo.com/123456/0abc?share=copy#t=10", "https://player.vimeo.com/video/123456?h=0abc"},
      {"https://www.vimeo.com/123456", "https://player.vimeo.com/video/123456"},
      {"https://vimeo.com/channels/staff/123456", "https://player.vimeo.com/video/123456"},
      {"https://vimeo.com/groups/g/videos/42", "https://player.vimeo.com/video/42"},
      {"https://vimeo.com/showcase/9", "https://vimeo.com/showcase/9"},
      {"https://example.com/123", "https://example.com/123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_vimeo_url(c.in), c.out);
  }
}

// Units add up: 1h2m3s is 3600 + 120 + 3 = 3723. The query is read before the fragment, so t=10
// beats #t=20. The first pair found decides alone: after t=abc the readable start=30 is not tried.
// An empty value counts as 0, but unreadable text gives no start.
TEST(LinkStart, ReadsTAndStartPairs) {
  struct C { const char* link; std::optional<double> start; } cases[] = {
      {"https://e.com/v?t=90s", 90},      {"https://e.com/v?t=1m30s", 90},  {"https://e.com/v?t=1h2m3s", 3723},
      {"https://e.com/v?t=2m", 120},      {"https://e.com/v?start=45", 45}, {"https://e.com/v?t=1.5", 1.5},
      {"https://e.com/v?t=", 0},          {"https://e.com/v?t=abc", std::nullopt},
      {"https://e.com/v?t=10#t=20", 10},  {"https://e.com/v#t=20", 20},
      {"https://e.com/v?t=abc&start=30", std::nullopt},
      {"not a link", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(link_start_seconds(c.link), c.start);
  }
}

TEST(ClipStretch, CapsAtThirtySecondsAndRefusesEmptyStretches) {
  // The arguments are start and end, not a length: 12.5 to 100 is cut to 12.5 + 30 = 42.5, written
  // with two decimals.
  EXPECT_EQ(clip_stretch(12.5, 100)->section, "*12.50-42.50");
  EXPECT_EQ(clip_stretch(0, 30)->section, "*0.00-30.00");
  EXPECT_EQ(clip_stretch(0, 30.01)->section, "*0.00-30.00");
  // An end that is not a number counts as unknown, and the full thirty seconds are taken. The same
  // value as a start is refused below.
  EXPECT_EQ(clip_stretch(5, NAN)->section, "*5.00-35.00");
  EXPECT_FALSE(clip_stretch(10, 10));
  EXPECT_FALSE(clip_stretch(10, 5));
  EXPECT_FALSE(clip_stretch(-1, 5));
  EXPECT_FALSE(clip_stretch(NAN, 5));
  EXPECT_FALSE(clip_stretch(INFINITY, INFINITY));
}

TEST(VideoInfo, ReadsTheDocument) {
  bool valid = false;
  auto a = video_info_from_json(R"({"title":"T","duration":12,"thumbnail":"https://t/x.jpg","extractor":"gen"})", valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(a.title, "T");
  EXPECT_EQ(a.duration, 12.0);
  EXPECT_EQ(a.thumbnail, "https://t/x.jpg");
  EXPECT_EQ(a.site, "gen");
  // A duration of the wrong type is treated as absent and does not spoil the document. The missing
  // title falls back to "Video", and extractor_key is preferred over extractor.
  auto b = video_info_from_json(R"({"duration":"long","extractor_key":"Key","extractor":"gen"})", valid);
  EXPECT_EQ(b.title, "Video");
  EXPECT_FALSE(b.duration);
  EXPECT_EQ(b.site, "Key");
  // The flag reports whether the text parsed as JSON, not whether it had the expected shape, so an
  // array still counts as valid.
  video_info_from_json("[1,2]", valid);
  EXPECT_TRUE(valid);
  video_info_from_json("not json", valid);
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace quip::collect
