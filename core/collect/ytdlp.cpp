/*
 * Runs yt-dlp as a child process and turns what it prints into results, progress lines and
 * user-facing sentences. A run picks the program, pushes each output chunk through a line splitter
 * to the caller's callback, and returns standard output or one error sentence. The updating
 * variant wraps that run: after a failure it may have yt-dlp update itself and then repeats the
 * same command. The parsers for progress lines and Vimeo links keep no state between calls and
 * don't depend on a run.
 */
#include "collect/ytdlp.h"

#include <re2/re2.h>

#include <cmath>
#include <cstdlib>

#include "collect/child_process.h"
#include "collect/sites.h"
#include "collect/video_tools.h"
#include "net/base_addresses.h"
#include "net/http_client.h"
#include "util/environment.h"
#include "util/text.h"

namespace quip::collect {
namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The program that runs: the downloaded one, else the system's; with neither, the downloaded
// one's path, whose start then fails with the system's text.
YtDlpProgram program_to_run(const std::filesystem::path& tools_dir) {
  return yt_dlp_program(tools_dir).value_or(YtDlpProgram{tool_exe_path(tools_dir, "yt-dlp"), false});
}

bool update_allowed() {
  if (!env::test_mode()) return true;
  return env::value(env::kYtDlpAllowUpdate) == "1";
}

}  // namespace

// Only a positive override counts; 0, which is also the default passed here, and negative values
// leave the fallback in force.
std::chrono::seconds yt_dlp_time_limit(std::chrono::seconds fallback) {
  const long s = env::number(env::kYtDlpTimeLimitSeconds, 0);
  return s > 0 ? std::chrono::seconds(s) : fallback;
}

// The partial line survives between calls, so "ab" followed by "c\n" arrives as one line "abc".
// "\r\n" gives one line too, because the LF finds nothing collected.
void LineSplitter::feed(std::string_view chunk) {
  for (char c : chunk) {
    if (c == '\n' || c == '\r') {
      if (!current_.empty()) {
        // Converted only once the line is whole: a chunk may end inside a multi-byte character.
        std::string line = to_valid_utf8(current_);
        current_.clear();
        if (on_line_) on_line_(line);
      }
    } else {
      current_ += c;
    }
  }
}

// Takes the first line that starts with "ERROR:", strips its prefixes and matches the rest against
// known phrases. "ERROR: [site] abc: Private video" shrinks to "Private video" and becomes "That
// video is private."
std::string yt_dlp_error_message(std::string_view stream) {
  std::string text;
  size_t start = 0;
  while (start <= stream.size()) {
    size_t lf = stream.find('\n', start);
    std::string_view line = stream.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("ERROR:")) {
      while (line.starts_with("ERROR:")) line.remove_prefix(6);
      text = trim(to_valid_utf8(line));
      break;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  if (text.starts_with("[")) {
    size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // Only a prefix without spaces, such as a video id, is dropped; a phrase with spaces before its
  // colon stays.
  if (size_t colon = text.find(": "); colon != std::string::npos && text.substr(0, colon).find(' ') == std::string::npos)
    text.erase(0, colon + 2);

  std::string lower = to_lower(text);
  // The two address markers may stand on any line of the stream, so they are sought in all of it,
  // the plain word "drm" only in the error text.
  std::string whole = to_lower(to_valid_utf8(stream));
  if (contains(whole, "skd://") || contains(whole, "/drm/") || contains(lower, "drm"))
    return "That video is copy-protected by the site, so it can't be made into a GIF.";
  if (text.empty()) return "Couldn't get a video from that link.";
  // Tested before "private", so a message that mentions both a private video and "sign in" gets
  // the sign-in advice.
  if (contains(lower, "logged-in") || contains(lower, "login") || contains(lower, "sign in") || contains(lower, "cookies"))
    return "That video needs you to be signed in to see it, so Quipstack can't get it. Download it yourself and "
           "drop the file in.";
  if (contains(lower, "private")) return "That video is private.";
  if (contains(lower, "unsupported url")) return "That link isn't a video Quipstack knows how to get.";
  if (contains(lower, "404") || contains(lower, "unavailable") || contains(lower, "not found"))
    return "That video isn't there any more, or the link is wrong.";
  // Cuts the text at " See "; without it, find gives npos and substr keeps everything.
  return "Couldn't get that video: " + text.substr(0, text.find(" See "));
}

quip::Result<std::string> run_yt_dlp(const std::filesystem::path& tools_dir, const std::vector<std::string>& args,
                                     const LineCallback& on_line, std::chrono::seconds limit) {
  // The callback below holds this local splitter by reference. A last line without LF or CR is not
  // handed to on_line, but the error message still sees it through run->err.
  LineSplitter lines(on_line);
  ChildSpec spec{program_to_run(tools_dir).program, args, limit, [&](std::string_view chunk) { lines.feed(chunk); }};
  auto run = run_child(spec);
  if (!run.ok()) return std::move(run).take_error();
  // Checked before the exit code, so a stopped run always gets this sentence.
  if (run->timed_out) return quip::error(kYtDlpTookTooLong);
  if (run->exit_code == 0) return std::move(run->out);
  return quip::error(yt_dlp_error_message(run->err));
}

quip::Result<std::string> run_yt_dlp_with_update(const std::filesystem::path& tools_dir,
                                                 const std::vector<std::string>& args,
                                                 const LineCallback& on_line, std::chrono::seconds limit) {
  const YtDlpProgram program = program_to_run(tools_dir);
  auto first = run_yt_dlp(tools_dir, args, on_line, limit);
  // The system's yt-dlp belongs to its package manager: its failure stands as it is.
  if (first.ok() || program.from_system || !update_allowed()) return first;
  // The update has its own limit, 300 seconds unless overridden, separate from the caller's.
  auto update = run_child(ChildSpec{program.program, {"-U"}, yt_dlp_time_limit(std::chrono::seconds(300)), {}});
  // If nothing was updated, the first failure is the answer, not the updater's own.
  if (!update.ok() || update->timed_out || !contains(to_valid_utf8(update->out), "Updated yt-dlp")) return first;
  return run_yt_dlp(tools_dir, args, on_line, limit);
}

// The match may be anywhere in the line: "time=00:01:02.50" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5.
std::optional<double> ffmpeg_progress_seconds(std::string_view line) {
  static const RE2 re(R"(time=(\d+):(\d+):(\d+(?:\.\d+)?))");
  std::string h, m, s;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re, &h, &m, &s)) return std::nullopt;
  auto num = [](const std::string& t) {
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return (end && *end == '\0' && std::isfinite(v)) ? v : 0.0;
  };
  double value = num(h) * 3600 + num(m) * 60 + num(s);
  if (!(value > 0)) value = 0;
  return value;
}

// Anchored only at the start, so whatever follows the id and the optional hash is dropped: a path
// of "/123/abc1" becomes "/video/123?h=abc1".
std::string parse_vimeo_url(std::string_view link) {
  std::string pattern = "^https?://(?:www\\.)?" + RE2::QuoteMeta(std::string(kVimeoDomain)) +
                        "/(?:channels/[^/]+/|groups/[^/]+/videos/)?(\\d+)(?:/([0-9a-f]+))?";
  RE2 re(pattern);
  re2::StringPiece groups[3];
  if (!re.Match(re2::StringPiece(link.data(), link.size()), 0, link.size(), RE2::ANCHOR_START, groups, 3))
    return std::string(link);
  std::string out = net::vimeo_player_base() + "/video/" + std::string(groups[1].data(), groups[1].size());
  // A group that took no part in the match has a null data pointer.
  if (groups[2].data()) out += "?h=" + std::string(groups[2].data(), groups[2].size());
  return out;
}

}  // namespace quip::collect
