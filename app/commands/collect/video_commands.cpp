// The video tools and video link commands: status at once on the main thread; the download,
// the details and the clip as tasks whose blocking parts run on the blocking pool.
#include "collect/video_link.h"
#include "collect/video_tools.h"
#include "commands/collect/register.h"
#include "platform/platform.h"
#include "store/app_state.h"

namespace quip::app {
namespace {

// Every video command takes its folder from here, so the tools are looked for in the same place
// the download puts them.
quip::Result<std::filesystem::path> video_tools_dir(AppHandle& app) {
  QUIP_TRY(auto data, app.platform().app_data_dir());
  return data / "tools";
}

// Needs only the tools folder, not the library state, so it can answer without an AppState.
CommandResult video_tools_status_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, video_tools_dir(ctx.app()));
  auto s = collect::video_tools_status(dir);
  json out = json::object();
  out["ready"] = s.ready;
  out["missingBytes"] = s.missing_bytes;
  out["ffmpegUnavailable"] = s.ffmpeg_unavailable;
  out["ytDlpFromSystem"] = s.yt_dlp_from_system;
  return out;
}

CommandResult video_tools_download_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, video_tools_dir(ctx.app()));
  AppHandle& app = ctx.app();
  // Progress goes to all windows, and the emit result is dropped so that a failed event does not
  // stop the download.
  auto emit = [&app](uint64_t received, uint64_t total) {
    json payload = json::object();
    payload["received"] = received;
    payload["total"] = total;
    (void)app.events().emit("video-tools-download", payload, EventTarget::All);
  };
  // The downloader receives a way to run jobs on the blocking pool and chooses which steps to send
  // there; the rest of it runs in this handler. Capturing ctx by reference works because the final
  // status comes back before the handler returns.
  auto blocking = [&ctx](std::function<quip::Status()> job) { return ctx.blocking(std::move(job)); };
  return from_status(collect::download_video_tools(dir, emit, blocking));
}

// Absent values are written as null rather than left out, so the answer has the same five keys for
// every link.
json info_json(const collect::VideoLinkInfo& info) {
  json out = json::object();
  out["title"] = info.title;
  out["duration"] = info.duration ? json(*info.duration) : json(nullptr);
  out["thumbnail"] = info.thumbnail ? json(*info.thumbnail) : json(nullptr);
  out["site"] = info.site;
  out["start"] = info.start ? json(*info.start) : json(nullptr);
  return out;
}

CommandResult video_link_info_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, video_tools_dir(ctx.app()));
  std::string url = ctx.text("url");
  // The job gets its own copies of the folder and the address.
  auto info = ctx.blocking([dir, url] { return collect::read_video_link_info_blocking(dir, url); });
  if (!info.ok()) return quip::error(info.error());
  return info_json(*info);
}

// The work folder and arguments are read here first, so the job on the blocking pool does not need
// ctx.
CommandResult video_link_clip_cmd(CommandContext& ctx) {
  QUIP_TRY(auto dir, video_tools_dir(ctx.app()));
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  std::filesystem::path work = state->work_dir;
  std::string url = ctx.text("url");
  double start = ctx.number("start");
  double end = ctx.number("end");
  AppHandle& app = ctx.app();
  auto on_progress = [&app](double seconds) {
    (void)app.events().emit("video-link-progress", json(seconds), EventTarget::All);
  };
  // Everything is captured by copy, including on_progress, which itself still refers to the app
  // handle.
  auto clip = ctx.blocking(
      [=] { return collect::clip_video_link_blocking(dir, work, url, start, end, on_progress); });
  if (!clip.ok()) return quip::error(clip.error());
  // The clip is moved into a raw byte answer, which avoids copying it or encoding it as JSON.
  return CommandResult::bytes(std::move(*clip));
}

}  // namespace

void register_video_commands(Dispatcher& dispatcher) {
  dispatcher.bind("video_tools_status", video_tools_status_cmd);
  dispatcher.bind("video_tools_download", video_tools_download_cmd);
  dispatcher.bind("video_link_info", video_link_info_cmd);
  dispatcher.bind("video_link_clip", video_link_clip_cmd);
}

}  // namespace quip::app
