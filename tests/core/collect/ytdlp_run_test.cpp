// yt-dlp runs: scripted stand-ins for its failures, the update retry and the time limit, then
// the real yt-dlp and FFmpeg of the system against a 60-second H.264 file served locally.
#include <gtest/gtest.h>

#include <cstdlib>

#include "collect/video_link.h"
#include "collect/ytdlp.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "support/temp_dir.h"
#include "system_tools.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::collect {
namespace {

namespace fs = std::filesystem;

// Returns the folder and not the script, because the run functions take a tools folder and look
// for yt-dlp inside it. The folder isn't created here, so write_file has to make it. Setting the
// permissions replaces the file's mode, and without the execute bit the script could not be
// started.
fs::path script_tools(const test::TempDir& dir, const std::string& body) {
  fs::path tools = dir / "tools";
  test::write_file(tools / "yt-dlp", "#!/bin/sh\n" + body);
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);
  return tools;
}

TEST(YtDlpRun, MapsAFailureAndPassesLines) {
  test::TempDir dir;
  // The doubled backslashes leave the escapes for the shell's printf, which then writes a real CR
  // LF pair. Everything goes to standard error, the stream whose lines reach the callback and
  // whose ERROR line becomes the message.
  auto tools = script_tools(dir, "printf 'one\\r\\ntwo\\n' >&2; echo 'ERROR: [site] abc: Video unavailable' >&2; exit 1\n");
  std::vector<std::string> lines;
  auto got = run_yt_dlp(tools, {"--", "https://e.com/v"}, [&](const std::string& l) { lines.push_back(l); },
                        std::chrono::seconds(20));
  ASSERT_THAT(got, ErrorIs("That video isn't there any more, or the link is wrong."));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "ERROR: [site] abc: Video unavailable"}));
}

TEST(YtDlpRun, SuccessKeepsStandardOutputAndArguments) {
  test::TempDir dir;
  // The exit status decides: with 0, the ERROR line on standard error does not turn the run into a
  // failure.
  auto tools = script_tools(dir, "for a in \"$@\"; do echo \"[$a]\"; done; echo 'ERROR: ignored' >&2; exit 0\n");
  // The brackets printed by the script show where each argument begins and ends. "a b" must arrive
  // as one argument and "$(x)" unexpanded, which would not hold if the arguments were joined into
  // a shell command. The empty callback shows that listening to lines is optional.
  auto got = run_yt_dlp(tools, {"a b", "--", "$(x)"}, {}, std::chrono::seconds(20));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "[a b]\n[--]\n[$(x)]\n");
}

TEST(YtDlpRun, MissingProgramAndTimeLimit) {
  test::TempDir dir;
  auto missing = run_yt_dlp(dir / "nowhere", {}, {}, std::chrono::seconds(5));
  ASSERT_THAT(missing, ErrorIs("No such file or directory"));
  // The background sleep inherits the script's output streams and can hold them open after the
  // shell is gone. The one-second limit is therefore tried against a child process as well as the
  // program itself.
  auto tools = script_tools(dir, "sleep 30 & sleep 30\n");
  auto slow = run_yt_dlp(tools, {}, {}, std::chrono::seconds(1));
  ASSERT_THAT(slow, ErrorIs(kYtDlpTookTooLong));
}

TEST(YtDlpRun, UpdatesOnceAfterAFailure) {
  test::TempDir dir;
  setenv("QUIPSTACK_YTDLP_ALLOW_UPDATE", "1", 1);
  std::string marker = (dir / "updated").string();
  std::string counter = (dir / "runs").string();
  // The script keeps its state in files, since each run is a new process. It fails until "-U" has
  // created the marker and prints "fresh" from then on. Each start, the update included, adds a
  // line to the counter.
  auto tools = script_tools(dir, "echo run >> " + counter + "\n"
                                 "if [ \"$1\" = -U ]; then echo 'Updated yt-dlp to 2099'; touch " + marker + "; exit 0; fi\n"
                                 "if [ -e " + marker + " ]; then echo fresh; exit 0; fi\n"
                                 "echo 'ERROR: old version' >&2; exit 1\n");
  auto got = run_yt_dlp_with_update(tools, {"x"}, {}, std::chrono::seconds(20));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "fresh\n");
  // Three runs: the failure, the "-U" update and the one retry.
  EXPECT_EQ(test::read_file(counter), "run\nrun\nrun\n");

  // An update that does not say it updated leaves the first message and runs nothing more.
  test::TempDir dir2;
  std::string counter2 = (dir2 / "runs").string();
  // Here "-U" exits with 0 but prints no "Updated" line, so success of the update command alone
  // must not trigger a retry. The count stays at two: the failure and the update.
  auto tools2 = script_tools(dir2, "echo run >> " + counter2 + "\nif [ \"$1\" = -U ]; then echo 'up to date'; exit 0; fi\n"
                                   "echo 'ERROR: This video is private' >&2; exit 1\n");
  auto failed = run_yt_dlp_with_update(tools2, {"x"}, {}, std::chrono::seconds(20));
  ASSERT_THAT(failed, ErrorIs("That video is private."));
  EXPECT_EQ(test::read_file(counter2), "run\nrun\n");
  unsetenv("QUIPSTACK_YTDLP_ALLOW_UPDATE");
}

TEST(YtDlpRun, TheSystemsYtDlpIsNeverUpdated) {
  // The same script as an update would answer, but on PATH with no downloaded yt-dlp: its
  // failure is the answer and "-U" never runs.
  test::TempDir dir;
  setenv("QUIPSTACK_YTDLP_ALLOW_UPDATE", "1", 1);
  const std::string counter = (dir / "runs").string();
  // The counter records the first argument instead of a fixed word, so an update attempt would
  // show up as a "-U" line.
  auto system = script_tools(dir, "echo \"$1\" >> " + counter + "\n"
                                  "if [ \"$1\" = -U ]; then echo 'Updated yt-dlp to 2099'; exit 0; fi\n"
                                  "echo 'ERROR: This video is private' >&2; exit 1\n");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string saved = std::getenv("PATH");
  // The script's folder goes first so it hides an installed yt-dlp, and the old value stays behind
  // it so that the shell's other programs are still found.
  setenv("PATH", (system.string() + ":" + saved).c_str(), 1);
  auto failed = run_yt_dlp_with_update(dir / "empty-tools", {"x"}, {}, std::chrono::seconds(20));
  // PATH is put back before the checks, because a failed ASSERT leaves the test at once and later
  // tests in this process would inherit the changed value.
  setenv("PATH", saved.c_str(), 1);
  unsetenv("QUIPSTACK_YTDLP_ALLOW_UPDATE");
  ASSERT_THAT(failed, ErrorIs("That video is private."));
  EXPECT_EQ(test::read_file(counter), "x\n");
}

TEST(YtDlpRun, RefusesLinksOtherThanWebLinks) {
  test::TempDir dir;
  // This script would succeed with a valid JSON document, so the refusals below must come from the
  // checks on the link and the stretch, not from a failing program.
  auto tools = script_tools(dir, "echo '{}'\n");
  auto info = read_video_link_info_blocking(tools, "file:///etc/passwd");
  ASSERT_THAT(info, ErrorIs("That doesn't look like a link."));
  // Start and end are both 10, an empty stretch.
  auto clip = clip_video_link_blocking(tools, dir / "work", "https://e.com/v", 10, 10, {});
  ASSERT_THAT(clip, ErrorIs(kPickAStretch));
}

// The real programs against a generated 60-second H.264 file, served by a local stand-in: yt-dlp
// reads it as a plain video link, and no request leaves the machine.
TEST(YtDlpReal, InfoAndAThirtySecondClip) {
  const auto yt_dlp = test::system_tool("yt-dlp");
  const auto ffmpeg = test::system_tool("ffmpeg");
  const auto ffprobe = test::system_tool("ffprobe");
  if (!yt_dlp || !ffmpeg || !ffprobe) {
    GTEST_SKIP() << "yt-dlp, ffmpeg and ffprobe are needed on PATH; missing:" << (yt_dlp ? "" : " yt-dlp")
                 << (ffmpeg ? "" : " ffmpeg") << (ffprobe ? "" : " ffprobe");
  }
  test::TempDir dir;
  fs::path video = dir / "sample.mp4";
  // The faststart flag moves the file's index ahead of the media data, so a reader over HTTP can
  // begin without fetching the end first.
  ASSERT_EQ(std::system((ffmpeg->string() + " -loglevel error -f lavfi -i testsrc=size=160x120:rate=15 -t 60 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p -movflags +faststart " + video.string()).c_str()), 0);
  std::string bytes = test::read_file(video);
  test::StandInServer server;
  server.reply("GET /sample.mp4", 200, bytes, "video/mp4");

  fs::path tools = dir / "tools";
  // The layout the run functions expect: yt-dlp directly in the tools folder, ffmpeg and ffprobe
  // in a subfolder of it. Links to the system's programs fill it without copying them.
  fs::create_directories(tools / "ffmpeg");
  fs::create_symlink(*yt_dlp, tools / "yt-dlp");
  fs::create_symlink(*ffmpeg, tools / "ffmpeg" / "ffmpeg");
  fs::create_symlink(*ffprobe, tools / "ffmpeg" / "ffprobe");
  // The start time travels in the link itself: 1m5s is 60 + 5 = 65 seconds. That lies past the end
  // of the 60-second file, and it is still reported as written.
  std::string url = server.url("/sample.mp4?t=1m5s");

  auto info = read_video_link_info_blocking(tools, url);
  ASSERT_THAT(info, IsOk());
  EXPECT_EQ(info->title, "sample");
  EXPECT_EQ(info->start, 65.0);
  EXPECT_FALSE(info->site.empty());

  std::vector<double> progress;
  // 10 to 100 asks for 90 seconds, which the cap shortens to 10 to 40, hence the 30 seconds
  // expected below.
  auto clip = clip_video_link_blocking(tools, dir / "work", url, 10, 100, [&](double s) { progress.push_back(s); });
  ASSERT_THAT(clip, IsOk());
  EXPECT_GT(clip->size(), 1000u);
  test::write_file(dir / "clip.mp4", *clip);
  // std::system returns only an exit status, so the duration is sent to a file and read back from
  // there. The output options reduce it to a bare number that strtod can parse.
  std::string probe = ffprobe->string() + " -v error -show_entries format=duration -of csv=p=0 " + (dir / "clip.mp4").string() +
                      " > " + (dir / "d.txt").string();
  ASSERT_EQ(std::system(probe.c_str()), 0);
  double duration = std::strtod(test::read_file(dir / "d.txt").c_str(), nullptr);
  // The margin allows for a cut that does not fall exactly on the requested times.
  EXPECT_NEAR(duration, 30.0, 1.5);
  // The answered file is gone from the work folder.
  for (auto& e : fs::directory_iterator(dir / "work")) EXPECT_TRUE(e.path().filename().string().ends_with(".part"));
}

}  // namespace
}  // namespace quip::collect
