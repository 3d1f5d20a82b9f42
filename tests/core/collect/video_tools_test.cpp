// The video tools: status of the folder, the verified download from the stand-in with its
// progress and its safe unpacking, and the refusal of a wrong digest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "collect/video_tools.h"
#include "standin.h"
#include "support/temp_dir.h"
#include "util/sha256.h"

namespace quip::collect {
namespace {

namespace fs = std::filesystem;

std::string make_zip(const fs::path& dir) {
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
  EXPECT_EQ(std::system(("python3 " + (dir / "mk.py").string() + " " + zip).c_str()), 0);
  return test::read_file(zip);
}

TEST(VideoTools, StatusCountsWhatIsMissing) {
  test::TempDir dir;
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 85871697u);
  EXPECT_FALSE(video_tools_status(dir.path()).ready);
  fs::create_directories(dir / "yt-dlp");  // a folder is no program
  fs::create_directories(dir / "ffmpeg");  // a folder without the program
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 85871697u);
  fs::remove(dir / "yt-dlp");
  test::write_file(dir / "yt-dlp", "x");
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 67871697u);
  test::write_file(dir / "ffmpeg" / "ffmpeg", "x");
  EXPECT_TRUE(video_tools_status(dir.path()).ready);
  EXPECT_EQ(video_tools_status(dir.path()).missing_bytes, 0u);
  EXPECT_EQ(ffmpeg_path(dir.path()), dir / "ffmpeg");
}

class ToolsDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = make_zip(work.path());
    program = "#!/bin/sh\necho yt-dlp\n";
    s.serve("api.quipstack.app", "/models/ffmpeg-9.0-lgpl.zip", zip, "application/zip");
    s.serve("github.com", "/yt-dlp/yt-dlp/releases/download/2025.11.12/yt-dlp_linux", program,
            "application/octet-stream");
    setenv("QUIPSTACK_TEST_FFMPEG_SHA256", sha256_hex(zip).c_str(), 1);
    setenv("QUIPSTACK_TEST_YTDLP_SHA256", sha256_hex(program).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUIPSTACK_TEST_FFMPEG_SHA256");
    unsetenv("QUIPSTACK_TEST_YTDLP_SHA256");
  }
  test::TempDir work;
  test::StandIn s;
  std::string zip, program;
};

TEST_F(ToolsDownload, FetchesVerifiesAndUnpacks) {
  fs::path tools = work / "data" / "tools";
  std::vector<std::pair<uint64_t, uint64_t>> events;
  auto ok = download_video_tools(tools, [&](uint64_t r, uint64_t t) { events.emplace_back(r, t); }, nullptr);
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (std::pair<uint64_t, uint64_t>{0, 85871697}));
  uint64_t total = zip.size() + program.size();
  EXPECT_EQ(events.back(), (std::pair<uint64_t, uint64_t>{total, total}));
  EXPECT_TRUE(video_tools_status(tools).ready);
  EXPECT_EQ(test::read_file(tools / "ffmpeg" / "doc" / "README.txt"), "readme");
  auto exec = fs::perms::owner_exec;
  EXPECT_NE(fs::status(tools / "ffmpeg" / "ffmpeg").permissions() & exec, fs::perms::none);
  EXPECT_NE(fs::status(tools / "yt-dlp").permissions() & exec, fs::perms::none);
  for (const char* gone : {"ffmpeg.zip", "ffmpeg.part", "yt-dlp.part", "evil.txt", "abs.txt"})
    EXPECT_FALSE(fs::exists(tools / gone)) << gone;
  EXPECT_FALSE(fs::exists(work / "data" / "evil.txt"));
  EXPECT_FALSE(fs::exists(tools / "ffmpeg" / "abs.txt"));

  // Nothing missing: one event of nothing, no request.
  events.clear();
  size_t requests = s.seen().size();
  ASSERT_TRUE(download_video_tools(tools, [&](uint64_t r, uint64_t t) { events.emplace_back(r, t); }, nullptr).ok());
  EXPECT_EQ(events, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  EXPECT_EQ(s.seen().size(), requests);
}

TEST_F(ToolsDownload, AWrongDigestStopsTheRun) {
  setenv("QUIPSTACK_TEST_FFMPEG_SHA256", sha256_hex("other").c_str(), 1);
  fs::path tools = work / "tools";
  auto bad = download_video_tools(tools, [](uint64_t, uint64_t) {}, nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), kToolsMismatch);
  EXPECT_FALSE(fs::exists(tools / "ffmpeg.part"));
  EXPECT_FALSE(fs::exists(tools / "ffmpeg"));
  for (const auto& [what, agent] : s.seen()) {
    EXPECT_EQ(what.find("github.com"), std::string::npos) << "yt-dlp must not be fetched";
    EXPECT_EQ(agent, "QuipStack/0.1 (video tools)");
  }
}

TEST_F(ToolsDownload, AMissingFileIsReported) {
  s.serve("api.quipstack.app", "/models/ffmpeg-9.0-lgpl.zip", "", "text/plain", 404);
  auto bad = download_video_tools(work / "tools", [](uint64_t, uint64_t) {}, nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Couldn't download the video tools: the server answered 404 Not Found");
}

}  // namespace
}  // namespace quip::collect
