// The video tools: status of the folder, the verified download from the stand-in with its
// progress and its safe unpacking, and the refusal of a wrong digest.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "collect/video_tools.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "support/temp_dir.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::collect {
namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because toupper is undefined for negative char values.
// Digits pass through unchanged.
std::string to_upper_hex(std::string hex) {
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Builds the FFmpeg archive with Python's zipfile in dir and returns its bytes, so the tests using
// it need python3 on the PATH.
std::string make_zip(const fs::path& dir) {
  // The upper 16 bits of external_attr hold the Unix mode, here a regular file with 0755, which
  // the unpacker must carry over for ffmpeg to be runnable. The ../evil.txt and /abs.txt entries
  // try to land outside the target folder, and doc/ is a bare folder entry.
  std::string script = R"(
import zipfile, sys
z = zipfile.ZipFile(sys.argv[1], 'w')
i = zipfile.ZipInfo('ffmpeg'); i.external_attr = 0o100755 << 16; z.writestr(i, '#!/bin/sh\necho ffmpeg\n')
z.writestr('../evil.txt', 'out')
z.writestr('/abs.txt', 'abs')
z.writestr('doc/', '')
z.writestr('doc/README.txt', 'readme')
z.close()
)";
  test::write_file(dir / "mk.py", script);
  std::string zip = (dir / "ff.zip").string();
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(std::system(("python3 " + (dir / "mk.py").string() + " " + zip).c_str()), 0);
  return test::read_file(zip);
}

// Counts on a PATH without the system's own tools, since those would count as present.
TEST(VideoTools, StatusCountsWhatIsMissing) {
  test::TempDir dir;
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 85871697u);
  EXPECT_FALSE(video_tools_status(dir.path()).ready);
  fs::create_directories(dir / "yt-dlp");  // a folder is no program
  fs::create_directories(dir / "ffmpeg");  // a folder without the program
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 85871697u);
  fs::remove(dir / "yt-dlp");
  test::write_file(dir / "yt-dlp", "x");
  // The drop from 85871697 to 67871697 is the 18000000 bytes counted for yt-dlp; the rest is
  // FFmpeg's share.
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 67871697u);
  test::write_file(dir / "ffmpeg" / "ffmpeg", "x");
  EXPECT_TRUE(video_tools_status(dir.path()).ready);
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 0u);
  // The result is the folder that holds the program, not the program itself.
  EXPECT_EQ(ffmpeg_path(dir.path()), dir / "ffmpeg");
}

// Serves a whole successful download: archive, release redirect, checksum list and program. Each
// test then changes the one piece it is about.
class ToolsDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = make_zip(work.path());
    program = "#!/bin/sh\necho yt-dlp\n";
    s.reply("GET api.quipstack.app/models/ffmpeg-9.0-lgpl.zip", 200, zip, "application/zip");
    // The latest release names its tag by a redirect; its checksum list vouches for the program.
    s.redirect("GET github.com/yt-dlp/yt-dlp/releases/latest",
               "https://github.com/yt-dlp/yt-dlp/releases/tag/2025.12.01");
    s.reply("GET github.com/yt-dlp/yt-dlp/releases/download/2025.12.01/yt-dlp_linux", 200, program,
            "application/octet-stream");
    // The line for another file comes first, so the digest has to be found by file name and not by
    // position.
    serve_checksums(sha256_hex("other") + "  yt-dlp\n" + sha256_hex(program) + "  yt-dlp_linux\n");
    // The archive is built at run time, so its digest can only be supplied now, through the
    // variable that stands in for the built-in one.
    setenv("QUIPSTACK_TEST_FFMPEG_SHA256", sha256_hex(zip).c_str(), 1);
  }
  // The environment belongs to the whole process, so a digest left here would reach the tests that
  // follow.
  void TearDown() override { unsetenv("QUIPSTACK_TEST_FFMPEG_SHA256"); }
  // Also called again during a test to swap the list; the newest reply for the path must be the
  // one served.
  void serve_checksums(std::string list) {
    s.reply("GET github.com/yt-dlp/yt-dlp/releases/download/2025.12.01/SHA2-256SUMS", 200, std::move(list),
            "text/plain");
  }
  // FFmpeg already unpacked, so a run fetches only yt-dlp.
  fs::path tools_with_ffmpeg() {
    // Returns the same folder on every call within a test, so a yt-dlp fetched by an earlier run
    // is still in it.
    fs::path tools = work / "tools";
    test::write_file(tools / "ffmpeg" / "ffmpeg", "x");
    return tools;
  }
  std::vector<std::string> paths_seen() {
    std::vector<std::string> out;
    for (const auto& r : s.seen()) out.push_back(r.host + " " + r.path);
    return out;
  }
  test::TempDir work;
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  std::string zip, program;
};

TEST_F(ToolsDownload, FetchesVerifiesAndUnpacks) {
  fs::path tools = work / "data" / "tools";
  std::vector<std::pair<uint64_t, uint64_t>> events;
  auto ok = download_video_tools(tools, [&](uint64_t r, uint64_t t) { events.emplace_back(r, t); }, nullptr);
  ASSERT_THAT(ok, IsOk());
  // Two events at least, so that the first and the last checked below are not the same one.
  ASSERT_GE(events.size(), 2u);
  // Before any byte arrives the total is the built-in estimate. By the last event it must have
  // become the real sizes of the two served files.
  EXPECT_EQ(events.front(), (std::pair<uint64_t, uint64_t>{0, 85871697}));
  uint64_t total = zip.size() + program.size();
  EXPECT_EQ(events.back(), (std::pair<uint64_t, uint64_t>{total, total}));
  EXPECT_TRUE(video_tools_status(tools).ready);
  EXPECT_EQ(test::read_file(tools / "ffmpeg" / "doc" / "README.txt"), "readme");
  auto exec = fs::perms::owner_exec;
  EXPECT_NE(fs::status(tools / "ffmpeg" / "ffmpeg").permissions() & exec, fs::perms::none);
  EXPECT_NE(fs::status(tools / "yt-dlp").permissions() & exec, fs::perms::none);
  // The working files must be gone after success. From tools/ffmpeg, the entry ../evil.txt would
  // have landed directly in tools.
  for (const char* gone : {"ffmpeg.zip", "ffmpeg.part", "yt-dlp.part", "evil.txt", "abs.txt"})
    EXPECT_FALSE(fs::exists(tools / gone)) << gone;
  // One level further up, in case the entry was resolved against tools itself.
  EXPECT_FALSE(fs::exists(work / "data" / "evil.txt"));
  // The absolute entry must be skipped, not turned into a file inside the folder.
  EXPECT_FALSE(fs::exists(tools / "ffmpeg" / "abs.txt"));

  // Nothing missing: one event of nothing, no request.
  events.clear();
  size_t requests = s.seen().size();
  ASSERT_THAT(download_video_tools(tools, [&](uint64_t r, uint64_t t) { events.emplace_back(r, t); }, nullptr), IsOk());
  EXPECT_EQ(events, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  EXPECT_EQ(s.seen().size(), requests);
}

TEST_F(ToolsDownload, AnFfmpegWithoutADigestIsRefusedBeforeAnyByte) {
  // The program's pinned digest is the all-zero stand-in until a release sets it; no system
  // FFmpeg is on PATH here.
  unsetenv("QUIPSTACK_TEST_FFMPEG_SHA256");
  const char* was = std::getenv("PATH");
  // A std::string cannot be built from a null pointer, so an unset PATH is kept as empty text.
  const std::string saved = was ? was : "";
  fs::create_directories(work / "no-tools");
  // A PATH of one empty folder, so that neither program can be found on the system.
  setenv("PATH", (work / "no-tools").c_str(), 1);
  fs::path tools = work / "tools";
  EXPECT_FALSE(ffmpeg_download_known());
  EXPECT_TRUE(video_tools_status(tools).ffmpeg_unavailable);
  std::vector<std::pair<uint64_t, uint64_t>> events;
  auto refused = download_video_tools(tools, [&](uint64_t r, uint64_t t) { events.emplace_back(r, t); }, nullptr);
  ASSERT_THAT(refused, ErrorIs(kFfmpegUnavailable));
  EXPECT_TRUE(s.seen().empty());
  // Not even the opening event with the estimated total is sent, so the refusal comes before
  // progress starts.
  EXPECT_TRUE(events.empty());
  // With FFmpeg in place (here the downloaded folder) nothing is refused and yt-dlp still comes.
  EXPECT_THAT(download_video_tools(tools_with_ffmpeg(), [](uint64_t, uint64_t) {}, nullptr), IsOk());
  EXPECT_FALSE(video_tools_status(tools_with_ffmpeg()).ffmpeg_unavailable);
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(ToolsDownload, AWrongDigestStopsTheRun) {
  // Replaces the matching digest from SetUp with that of another text, so the archive arrives
  // whole but fails its check.
  setenv("QUIPSTACK_TEST_FFMPEG_SHA256", sha256_hex("other").c_str(), 1);
  fs::path tools = work / "tools";
  auto bad = download_video_tools(tools, [](uint64_t, uint64_t) {}, nullptr);
  ASSERT_THAT(bad, ErrorIs(kToolsMismatch));
  EXPECT_FALSE(fs::exists(tools / "ffmpeg.part"));
  EXPECT_FALSE(fs::exists(tools / "ffmpeg"));
  // FFmpeg is fetched and checked first, and its failure ends the run, so GitHub must not have
  // been contacted at all.
  for (const auto& r : s.seen()) {
    EXPECT_EQ((r.host + r.path).find("github.com"), std::string::npos) << "yt-dlp must not be fetched";
    EXPECT_EQ(r.header("User-Agent"), "QuipStack/0.1 (video tools)");
  }
}

TEST_F(ToolsDownload, YtDlpIsKeptOnlyWhenTheSameReleasesChecksumListMatches) {
  struct Case {
    const char* name;
    std::string list;
    bool kept;
  };
  // The second row has the forms a checksum list may take: " *" before the name, capital hex
  // digits and CR LF endings. The fourth has the right digest under a longer name,
  // yt-dlp_linux.zip, which must not match.
  const std::vector<Case> cases = {
      {"matching line", sha256_hex(program) + "  yt-dlp_linux\n", true},
      {"binary-mode line, upper-case digest, CR LF", "00  x\r\n" + to_upper_hex(sha256_hex(program)) + " *yt-dlp_linux\r\n", true},
      {"digest of another file", sha256_hex("tampered") + "  yt-dlp_linux\n", false},
      {"no line for the Linux program", sha256_hex(program) + "  yt-dlp_linux.zip\n", false},
      {"empty list", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path tools = tools_with_ffmpeg();
    // A yt-dlp kept by an earlier row would count as present, and this row would then fetch
    // nothing.
    fs::remove(tools / "yt-dlp");
    serve_checksums(c.list);
    auto r = download_video_tools(tools, [](uint64_t, uint64_t) {}, nullptr);
    EXPECT_EQ(r.ok(), c.kept) << (r.ok() ? "" : r.error());
    // The error is read only from a failed result; a wrong success has already been reported
    // above.
    if (!c.kept && !r.ok()) {
      EXPECT_EQ(r.error(), kToolsMismatch);
    }
    EXPECT_EQ(fs::exists(tools / "yt-dlp"), c.kept);
    EXPECT_FALSE(fs::exists(tools / "yt-dlp.part"));
  }
  // The list and the program both come from the tagged release, the list first.
  const auto seen = paths_seen();
  // The requests of all the rows pile up in one record, so the first three are those of the first
  // row. FFmpeg is in place, so its archive is not among them.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], "github.com /yt-dlp/yt-dlp/releases/latest");
  EXPECT_EQ(seen[1], "github.com /yt-dlp/yt-dlp/releases/download/2025.12.01/SHA2-256SUMS");
  EXPECT_EQ(seen[2], "github.com /yt-dlp/yt-dlp/releases/download/2025.12.01/yt-dlp_linux");
}

TEST_F(ToolsDownload, AReleaseThatCannotBeNamedFetchesNoProgram) {
  // A plain page instead of a redirect gives no address to read the tag from.
  s.reply("GET github.com/yt-dlp/yt-dlp/releases/latest", 200, "a page", "text/html");
  auto r = download_video_tools(tools_with_ffmpeg(), [](uint64_t, uint64_t) {}, nullptr);
  ASSERT_THAT(r, ErrorIs("Couldn't download the video tools: the latest release could not be found"));
  // The tag goes into the download path, so one with an encoded slash, ..%2f.., must be turned
  // down like a missing one.
  s.redirect("GET github.com/yt-dlp/yt-dlp/releases/latest", "https://github.com/yt-dlp/yt-dlp/releases/tag/..%2f..");
  r = download_video_tools(tools_with_ffmpeg(), [](uint64_t, uint64_t) {}, nullptr);
  ASSERT_THAT(r, ErrorIs("Couldn't download the video tools: the latest release could not be found"));
  for (const auto& what : paths_seen()) EXPECT_EQ(what.find("yt-dlp_linux"), std::string::npos) << what;
  // A release address that is not https is refused outright.
  setenv("QUIPSTACK_YTDLP_RELEASE_URL", "http://github.com", 1);
  r = download_video_tools(tools_with_ffmpeg(), [](uint64_t, uint64_t) {}, nullptr);
  // Cleared before the assertion, which would leave the test on failure and pass the address on to
  // later tests.
  unsetenv("QUIPSTACK_YTDLP_RELEASE_URL");
  ASSERT_THAT(r, ErrorIs("Couldn't download the video tools: the release address must use https"));
}

TEST(ReleaseRules, TagsAndChecksumLines) {
  EXPECT_EQ(release_tag_from_location("https://github.com/yt-dlp/yt-dlp/releases/tag/2025.12.01"), "2025.12.01");
  // A Location may be relative, and a tag may hold letters, underscores and dashes as well as
  // digits and dots.
  EXPECT_EQ(release_tag_from_location("/yt-dlp/yt-dlp/releases/tag/nightly_1-2"), "nightly_1-2");
  // In order: no tag part, an empty tag, a slash in the tag, the parent folder, and a query after
  // the tag.
  for (const char* bad : {"https://github.com/yt-dlp/yt-dlp/releases", "https://x/releases/tag/",
                          "https://x/releases/tag/a/b", "https://x/releases/tag/..", "https://x/releases/tag/a?b"}) {
    EXPECT_FALSE(release_tag_from_location(bad)) << bad;
  }
  // 64 hex digits are the length of a SHA-256 digest; "abc" below is refused for being too short.
  const std::string a(64, 'a');
  // The last line of a list may lack its newline and must still be read.
  EXPECT_EQ(checksum_for(a + "  yt-dlp_linux", "yt-dlp_linux"), a);
  EXPECT_FALSE(checksum_for("abc  yt-dlp_linux\n", "yt-dlp_linux"));
  // The name must match to its end: yt-dlp_linux is only the beginning of this one.
  EXPECT_FALSE(checksum_for(a + "  yt-dlp_linux_aarch64\n", "yt-dlp_linux"));
}

TEST(SystemTools, ToolsOnPathCountAndTheDownloadedOnesWin) {
  test::TempDir dir;
  const fs::path system = dir / "usr-bin";
  for (const char* name : {"ffmpeg", "yt-dlp"}) {
    test::write_file(system / name, "#!/bin/sh\necho system\n");
    fs::permissions(system / name, fs::perms::owner_all);
  }
  test::write_file(dir / "not-exec" / "yt-dlp", "x");  // not executable: passed over
  const std::string saved = std::getenv("PATH");
  // The search has to get past a relative folder and a yt-dlp that cannot be run before it reaches
  // the good folder. The old PATH stays at the end so that other programs are still found.
  const std::string path = "relative:" + (dir / "not-exec").string() + ":" + system.string() + ":" + saved;
  setenv("PATH", path.c_str(), 1);
  const fs::path tools = dir / "tools";
  EXPECT_TRUE(video_tools_status(tools).ready);
  EXPECT_EQ(ffmpeg_path(tools), system);
  auto yt = yt_dlp_program(tools);
  // Must stop here when nothing was found, because the next lines dereference the result.
  ASSERT_TRUE(yt);
  EXPECT_EQ(yt->program, system / "yt-dlp");
  EXPECT_TRUE(yt->from_system);
  // Nothing to fetch: no request at all.
  test::StandInServer s{test::StandInServer::Tls::Yes, {"*"}};
  std::vector<std::pair<uint64_t, uint64_t>> events;
  ASSERT_THAT(download_video_tools(tools, [&](uint64_t r, uint64_t t) { events.emplace_back(r, t); }, nullptr), IsOk());
  EXPECT_EQ(events, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  EXPECT_TRUE(s.seen().empty());
  // Downloaded tools win.
  test::write_file(tools / "yt-dlp", "x");
  test::write_file(tools / "ffmpeg" / "ffmpeg", "x");
  EXPECT_EQ(ffmpeg_path(tools), tools / "ffmpeg");
  // PATH still offers the system programs at this point, so this tests the order of preference and
  // not just presence.
  EXPECT_EQ(yt_dlp_program(tools)->program, tools / "yt-dlp");
  EXPECT_FALSE(yt_dlp_program(tools)->from_system);
  setenv("PATH", saved.c_str(), 1);
  // Needs the old PATH back first, or the system yt-dlp set up above would still be found.
  EXPECT_FALSE(yt_dlp_present(dir / "empty"));
}

TEST_F(ToolsDownload, AMissingFileIsReported) {
  // Takes the place of the archive reply from SetUp. FFmpeg is fetched first, so its 404 is the
  // error the run reports.
  s.reply("GET api.quipstack.app/models/ffmpeg-9.0-lgpl.zip", 404, "", "text/plain");
  auto bad = download_video_tools(work / "tools", [](uint64_t, uint64_t) {}, nullptr);
  ASSERT_THAT(bad, ErrorIs("Couldn't download the video tools: the server answered 404 Not Found"));
}

}  // namespace
}  // namespace quip::collect
