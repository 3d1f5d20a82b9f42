/*
 * Finds the two video tools, FFmpeg and yt-dlp, and downloads those that are missing. Lookup
 * prefers a copy in the tools folder and falls back to PATH; status and download both rest on that
 * lookup, so a tool installed on the system is not fetched. Each download is checked against a
 * SHA-256 digest: FFmpeg's is fixed in the program or set by a test switch, yt-dlp's is read from
 * the release's checksum list. FFmpeg arrives as an archive that is unpacked beside its final
 * folder and then renamed into place.
 */
#include "collect/video_tools.h"

#include <sys/stat.h>
#include <zip.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "net/base_addresses.h"
#include "net/http_client.h"
#include "net/part_download.h"
#include "util/environment.h"
#include "util/progress_throttle.h"
#include "util/files.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/uuid.h"

namespace quip::collect {
namespace {

namespace fs = std::filesystem;

// The FFmpeg archive's digest must be that of the file the service publishes; the release
// process sets it. Until it has (all zeros), that download is refused before any byte is
// fetched: nothing unverified is ever run, and no 68 MB is fetched only to be thrown away.
constexpr const char* kFfmpegArchiveName = "ffmpeg-9.0-lgpl.zip";
constexpr const char* kFfmpegArchiveDigest = "0000000000000000000000000000000000000000000000000000000000000000";
// yt-dlp is the latest release's Linux program, checked against the checksum list published
// with that same release.
constexpr const char* kYtDlpAsset = "yt-dlp_linux";
constexpr const char* kYtDlpChecksums = "SHA2-256SUMS";
// 1 MiB, the most that is read of the checksum list.
constexpr uint64_t kChecksumListLimit = 1 << 20;

std::string pinned_or_test(const env::Switch& test_switch, const char* pinned) {
  return env::value(test_switch).value_or(pinned);
}

bool is_file(const fs::path& p) {
  // The error_code form turns a missing or unreadable path into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A relative path that stays inside the destination, or nothing.
std::optional<fs::path> safe_entry_path(std::string name) {
  // Backslashes count as separators, so "..\x" is caught by the same ".." test as "../x".
  for (char& c : name)
    if (c == '\\') c = '/';
  // A colon in second place marks a drive name such as "C:".
  if (name.empty() || name[0] == '/' || (name.size() > 1 && name[1] == ':')) return std::nullopt;
  fs::path out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string seg = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "..") return std::nullopt;
    // Empty and "." segments are dropped: "a//./b" becomes "a/b", and "dir/" becomes "dir". A name
    // made only of such segments leaves an empty path and is refused below.
    if (!seg.empty() && seg != ".") out /= seg;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Copies the message, because libzip's text belongs to the archive handle and would not outlive
// it.
std::string zip_error_text(zip_t* za) { return zip_strerror(za); }

}  // namespace

fs::path tool_exe_path(const fs::path& tools_dir, std::string_view name) { return tools_dir / std::string(name); }

std::optional<fs::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const size_t colon = rest.find(':');
    // Without a further colon substr takes the whole rest, so the last entry is tested before the
    // loop ends.
    const std::string_view dir = rest.substr(0, colon);
    // Only absolute folders: an empty or relative entry would name the working folder.
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(std::string(dir)) / std::string(name);
      if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Gives the folder that holds the program, not the program itself, because yt-dlp is passed a
// location in which to look.
std::optional<fs::path> ffmpeg_path(const fs::path& tools_dir) {
  fs::path folder = tools_dir / "ffmpeg";
  if (is_file(folder / "ffmpeg")) return folder;
  if (auto system = find_on_path("ffmpeg")) return system->parent_path();
  return std::nullopt;
}

// The second field tells whether the program came from PATH; the copy in the tools folder wins
// when both exist.
std::optional<YtDlpProgram> yt_dlp_program(const fs::path& tools_dir) {
  fs::path downloaded = tool_exe_path(tools_dir, "yt-dlp");
  if (is_file(downloaded)) return YtDlpProgram{downloaded, false};
  if (auto system = find_on_path("yt-dlp")) return YtDlpProgram{*system, true};
  return std::nullopt;
}

bool yt_dlp_present(const fs::path& tools_dir) { return yt_dlp_program(tools_dir).has_value(); }

ToolsStatus video_tools_status(const fs::path& tools_dir) {
  ToolsStatus s;
  const auto yt_dlp = yt_dlp_program(tools_dir);
  if (!yt_dlp) s.missing_bytes += kYtDlpEstimate;
  s.yt_dlp_from_system = yt_dlp && yt_dlp->from_system;
  if (!ffmpeg_path(tools_dir)) {
    s.missing_bytes += kFfmpegEstimate;
    s.ffmpeg_unavailable = !ffmpeg_download_known();
  }
  // Readiness is read off the byte count, so both estimates must stay above zero or a missing tool
  // would look present.
  s.ready = s.missing_bytes == 0;
  return s;
}

std::string ffmpeg_archive_url() { return net::service_base_url() + "/models/" + kFfmpegArchiveName; }
std::string yt_dlp_latest_url() { return net::ytdlp_release_base() + "/yt-dlp/yt-dlp/releases/latest"; }
std::string yt_dlp_release_file_url(std::string_view tag, std::string_view file) {
  return net::ytdlp_release_base() + "/yt-dlp/yt-dlp/releases/download/" + std::string(tag) + "/" + std::string(file);
}
std::string ffmpeg_archive_sha256() { return pinned_or_test(env::kTestFfmpegSha256, kFfmpegArchiveDigest); }

// A digest that is malformed or made up only of zeros counts as unknown. The status and the
// download both ask here, so they agree on whether FFmpeg can be fetched.
bool ffmpeg_download_known() {
  const std::string digest = ffmpeg_archive_sha256();
  return is_sha256_hex(digest) && digest != std::string(64, '0');
}

// Takes everything after the marker as the tag: a location ending in "/releases/tag/v1.2" gives
// "v1.2", while "v1.2/x" and "v1.2?x" are refused for their '/' and '?'.
std::optional<std::string> release_tag_from_location(std::string_view location) {
  const std::string_view marker = "/releases/tag/";
  const size_t at = location.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view tag = location.substr(at + marker.size());
  if (tag.empty() || tag.size() > 100) return std::nullopt;
  // A tag names one folder of the release downloads: nothing that could change the path.
  for (char c : tag) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return std::nullopt;
  }
  // Both pass the character test above, yet as a path segment they would name another folder.
  if (tag == "." || tag == "..") return std::nullopt;
  return std::string(tag);
}

std::optional<std::string> checksum_for(std::string_view list, std::string_view file) {
  while (!list.empty()) {
    const size_t lf = list.find('\n');
    std::string_view line = list.substr(0, lf);
    // The list is moved on before the line is examined, so each `continue` below still makes
    // progress.
    list = lf == std::string_view::npos ? std::string_view() : list.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "<digest>  <name>", or "<digest> *<name>" for a list made in binary mode.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    std::string digest = to_lower(line.substr(0, space));
    std::string_view name = line.substr(space);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (!name.empty() && name.front() == '*') name.remove_prefix(1);
    // The name must match in full, so a longer asset name that starts the same way is not taken. A
    // matching line with a malformed digest is passed over and the search goes on.
    if (name == file && is_sha256_hex(digest)) return digest;
  }
  return std::nullopt;
}

// Unpacks into a fresh staging folder next to `dest` and renames it over only when every entry has
// been written. A bad entry therefore leaves an earlier installation untouched. The archive's
// digest must have been checked by the caller, as nothing here does it.
quip::Status unzip_ffmpeg_blocking(const fs::path& archive, const fs::path& dest) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!za) {
    // For these codes the cause is a system error, so errno says more than libzip's own text.
    if (err == ZIP_ER_OPEN || err == ZIP_ER_NOENT || err == ZIP_ER_READ) return quip::error(os_error_text(errno));
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return quip::error(text);
  }
  struct Closer {
    zip_t* za;
    // Discarding closes the archive without writing anything back, on every way out of the
    // function.
    ~Closer() { zip_discard(za); }
  } closer{za};

  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return quip::error(ec.message());
  // Being in the same parent folder keeps the later renames within one directory, where no copying
  // is needed. The unique suffix keeps it apart from a folder left by an earlier run.
  fs::path staging = dest.parent_path() / (dest.filename().string() + ".unpack-" + new_uuid());
  fs::create_directories(staging, ec);
  if (ec) return quip::error(ec.message());
  auto fail = [&](std::string text) {
    std::error_code ignore;
    fs::remove_all(staging, ignore);
    return quip::error(std::move(text));
  };

  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0) return fail(zip_error_text(za));
    std::string name = st.name ? st.name : "";
    auto rel = safe_entry_path(name);
    if (!rel) continue;  // absolute, climbing out, or empty: never written
    fs::path target = staging / *rel;
    // back() is valid because an empty name has already been refused. A trailing separator marks a
    // folder entry, which has no content to read.
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(target, ec);
      if (ec) return fail(ec.message());
      continue;
    }
    zip_file_t* zf = zip_fopen_index(za, i, 0);
    if (!zf) return fail(zip_error_text(za));
    std::string bytes;
    // The whole entry is held in memory, at the size the archive states for it.
    bytes.resize(static_cast<size_t>(st.size));
    zip_int64_t got = bytes.empty() ? 0 : zip_fread(zf, bytes.data(), bytes.size());
    // Reading on to the end makes libzip check the entry's CRC-32.
    char extra;
    zip_int64_t more = zip_fread(zf, &extra, 1);
    // A short read is a failure as well, so a truncated entry is not installed.
    if (got < 0 || more < 0 || static_cast<uint64_t>(got) != st.size) {
      // The text belongs to the file handle, so it is copied before the handle is closed.
      std::string text = zip_file_strerror(zf);
      zip_fclose(zf);
      return fail(text);
    }
    if (zip_fclose(zf) != 0) return fail(zip_error_text(za));
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(ec.message());
    auto written = write_file_atomic(target, bytes);
    if (!written.ok()) return fail(written.error());
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    bool exec = false;
    // For entries made on Unix the upper 16 bits hold the file mode: 0755 & 0111 is not zero and
    // gives an executable file, 0644 & 0111 is zero and does not.
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
      exec = ((attributes >> 16) & 0111) != 0;
    std::string base = rel->filename().string();
    // The two programs at the top level are made executable even when the archive carries no Unix
    // modes.
    if (rel->parent_path().empty() && (base == "ffmpeg" || base == "ffprobe")) exec = true;
    ::chmod(target.c_str(), exec ? 0755 : 0644);
  }

  // Swap the complete folder into place; an older folder is moved aside first.
  fs::path old = dest.parent_path() / (dest.filename().string() + ".old-" + new_uuid());
  bool had_old = fs::exists(dest, ec);
  if (had_old) {
    // A rename can't replace a folder that has content, so the earlier one has to give way first.
    fs::rename(dest, old, ec);
    if (ec) return fail(ec.message());
  }
  fs::rename(staging, dest, ec);
  if (ec) {
    // Puts the earlier folder back when the new one can't take its place.
    if (had_old) fs::rename(old, dest, ec);
    return fail(ec.message());
  }
  // The new folder is already in use by now, so a failure to delete the old one is ignored.
  if (had_old) fs::remove_all(old, ec);
  return quip::ok_status();
}

namespace {

// The latest release's tag and the digest its checksum list gives for the Linux program, as
// the digest followed by the tag. The release is pinned by its tag first, so the list and the
// program come from the same release even when a new one appears between the two requests.
quip::Result<std::string> latest_yt_dlp_digest(const net::HttpClient& client, const net::ClientOptions& options) {
  constexpr const char* kFailed = "Couldn't download the video tools: ";
  // The checksum list is what vouches for the program: it is only taken over https.
  if (!net::ytdlp_release_base().starts_with("https://")) {
    return quip::error(std::string(kFailed) + "the release address must use https");
  }
  net::ClientOptions vetting = options;
  // The tag is read from the redirect's Location header, so the redirect must not be followed.
  vetting.follow_redirects = false;
  auto latest = net::HttpClient(vetting).head_only(net::Request{yt_dlp_latest_url()});
  if (!latest.ok()) return quip::error(kFailed + latest.failure.text);
  const std::string* location = latest.value->header("Location");
  auto tag = location ? release_tag_from_location(*location) : std::nullopt;
  // Both are needed: a redirect status and a location with a usable tag.
  if (latest.value->status < 300 || latest.value->status > 399 || !tag) {
    return quip::error(std::string(kFailed) + "the latest release could not be found");
  }
  auto list = client.fetch(net::Request{yt_dlp_release_file_url(*tag, kYtDlpChecksums)}, kChecksumListLimit);
  if (!list.ok()) return quip::error(kFailed + list.failure.text);
  if (list.value->head.status >= 400) {
    return quip::error(kFailed + std::string("the server answered ") + std::to_string(list.value->head.status));
  }
  // Redirects are followed for this request, so the address it ended on is checked as well as the
  // one it started from.
  if (!list.value->head.final_url.starts_with("https://")) {
    return quip::error(std::string(kFailed) + "the checksum list did not come over https");
  }
  auto digest = checksum_for(list.value->body, kYtDlpAsset);
  if (!digest) return quip::error(kToolsMismatch);
  // A SHA-256 digest in hex is 64 characters long, so the caller can split the two at that
  // position without a separator.
  return *digest + *tag;
}

}  // namespace

quip::Status download_video_tools(const fs::path& tools_dir, const ProgressEmit& emit,
                                  const BlockingRunner& run_blocking) {
  // Asked before the folder is made or anything is fetched. If FFmpeg is missing and can't be
  // downloaded, yt-dlp is not fetched either.
  if (!ffmpeg_path(tools_dir) && !ffmpeg_download_known()) return quip::error(kFfmpegUnavailable);
  ProgressThrottle throttle(emit);
  std::error_code ec;
  fs::create_directories(tools_dir, ec);
  if (ec) return quip::error(ec.message());
  // One download at a time per tools folder. The lock is a local of this function, so it must stay
  // in scope until both tools are in place.
  auto lock = net::FolderLock::try_acquire(tools_dir);
  if (!lock) return quip::error(kToolsBusy);

  net::ClientOptions o;
  o.user_agent = "QuipStack/0.1 (video tools)";
  o.connect_timeout_ms = 20'000;
  o.max_redirects = 10;
  o.stall_seconds = 60;
  net::HttpClient client(o);

  // Looked up under the lock, so a tool that another run has just installed is not downloaded
  // again.
  bool need_ffmpeg = !ffmpeg_path(tools_dir);
  bool need_ytdlp = !yt_dlp_present(tools_dir);
  uint64_t total = (need_ffmpeg ? kFfmpegEstimate : 0) + (need_ytdlp ? kYtDlpEstimate : 0);
  uint64_t received = 0;
  throttle.report(0, total);

  auto fetch = [&](const std::string& url, const fs::path& dest, const std::string& digest, uint64_t estimate,
                   bool executable) {
    net::PartDownload d;
    d.url = url;
    d.destination = dest;
    // "ffmpeg.zip" is collected in "ffmpeg.part" and "yt-dlp" in "yt-dlp.part", so the two never
    // share a partial file.
    d.part_path = fs::path(dest).replace_extension("part");
    d.expected_sha256 = digest;
    d.executable = executable;
    d.max_bytes = 1ull << 30;  // far above either tool; a body never runs on without end
    d.request_failed_prefix = "Couldn't download the video tools: ";
    d.mismatch_text = kToolsMismatch;
    // Swaps the estimate for the real length once it is known: a total of 100 with an estimate of
    // 60 and a length of 70 becomes 110. Adding before subtracting keeps the unsigned sum from
    // passing below zero.
    d.on_length = [&, estimate](uint64_t length) { total = total + length - estimate; };
    d.on_bytes = [&](uint64_t n) {
      // The count runs on across both downloads, so progress does not start again with the second
      // tool.
      received += n;
      throttle.report(received, total);
    };
    return net::download_part_file(client, d);
  };

  if (need_ffmpeg) {
    fs::path archive = tools_dir / "ffmpeg.zip";
    QUIP_CHECK(fetch(ffmpeg_archive_url(), archive, ffmpeg_archive_sha256(), kFfmpegEstimate, false));
    fs::path dest = tools_dir / "ffmpeg";
    // Uses the caller's runner when there is one and unpacks on the current thread otherwise. The
    // lambda refers to locals by reference, so the runner must finish it before returning.
    auto unpacked = run_blocking ? run_blocking([&] { return unzip_ffmpeg_blocking(archive, dest); })
                                 : unzip_ffmpeg_blocking(archive, dest);
    QUIP_CHECK(unpacked);
    // The archive has served its purpose after unpacking; a failed removal does not fail the
    // installation.
    fs::remove(archive, ec);
  }
  if (need_ytdlp) {
    // The first 64 characters are the digest and the rest is the tag, which pins the program to
    // the release whose list was read. If this part fails, FFmpeg stays installed and the next
    // call fetches only yt-dlp.
    QUIP_TRY(std::string digest, latest_yt_dlp_digest(client, o));
    QUIP_CHECK(fetch(yt_dlp_release_file_url(digest.substr(64), kYtDlpAsset), tool_exe_path(tools_dir, "yt-dlp"),
                     digest.substr(0, 64), kYtDlpEstimate, true));
  }
  return quip::ok_status();
}

}  // namespace quip::collect
