// Every environment variable the program, its tests and its scripts read, in one table: its
// name, what holds when it is unset, whether only test runs honour it, and what it does.
// C++ code reads a variable only through the constants below, so a new switch cannot be added
// without its line here. Variables read by the test scripts and browser runs (not by C++) are
// listed too, so this is the one place to look.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quip::env {

struct Switch {
  std::string_view name;
  std::string_view when_unset;
  bool test_only;  // honoured only while tests run (QUIP_TEST=1)
  std::string_view what;
};

// --- test runs -----------------------------------------------------------------------------
inline constexpr Switch kTestMode{"QUIP_TEST", "off", true,
    "Set to 1 by every test run: turns the test hooks below on and keeps downloads on loopback."};
inline constexpr Switch kTestCaFile{"QUIPSTACK_TEST_CA_FILE", "the system's certificates", true,
    "A PEM file of certificates trusted for HTTPS, for stand-in servers with a test authority."};
inline constexpr Switch kTestConnectTo{"QUIPSTACK_TEST_CONNECT_TO", "none", true,
    "host:port:addr:port entries (';' between) sending a named host to a local stand-in."};
inline constexpr Switch kTestStallSeconds{"QUIPSTACK_TEST_STALL_SECONDS", "each request's own limit", true,
    "Seconds without a byte before a download counts as stalled."};
inline constexpr Switch kTestModelSha256{"QUIPSTACK_TEST_MODEL_SHA256", "the pinned digests", true,
    "name=hex pairs (',' between) replacing the pinned digest of the named model files."};
inline constexpr Switch kTestFfmpegSha256{"QUIPSTACK_TEST_FFMPEG_SHA256", "the pinned digest", true,
    "Replaces the pinned digest of the video tools' archive."};
inline constexpr Switch kTestZephoraLimitMs{"QUIPSTACK_TEST_ZEPHORA_LIMIT_MS", "the client's own limit", true,
    "Milliseconds a call to the sticker service may take in all."};
inline constexpr Switch kTestUpdatePubkey{"QUIPSTACK_TEST_UPDATE_PUBKEY", "the built-in key", true,
    "The public key update manifests are checked against."};
inline constexpr Switch kYtDlpAllowUpdate{"QUIPSTACK_YTDLP_ALLOW_UPDATE", "off in test runs", true,
    "Set to 1 to let a scripted stand-in yt-dlp be asked to update itself."};
// These three are read by the shell whether or not QUIP_TEST is set: the start-up benchmark runs
// the real program without test mode.
inline constexpr Switch kTestLog{"QUIPSTACK_TEST_LOG", "no log", false,
    "A file the shell appends its test events to (windows shown, pastes, toasts)."};
inline constexpr Switch kTestControl{"QUIPSTACK_TEST_CONTROL", "none", false,
    "A FIFO the shell makes and reads test commands from, one a line: script, restart."};
inline constexpr Switch kTestScript{"QUIPSTACK_TEST_SCRIPT", "none", false,
    "A file of JavaScript the shell runs in the library window's page on the script command."};

// --- addresses of outside services (always honoured) -------------------------------------
inline constexpr Switch kServiceUrl{"QUIPSTACK_SERVICE_URL", "https://api.quipstack.app", false,
    "The maker's service: naming, cut-outs, updates."};
inline constexpr Switch kSyncUrl{"QUIPSTACK_SYNC_URL", "https://sync.quipstack.app", false,
    "The sync service the page uses when the setting syncUrl is unset."};
inline constexpr Switch kXApiUrl{"QUIPSTACK_X_API_URL", "https://api.fxtwitter.com", false,
    "The post reader used for links to X."};
inline constexpr Switch kGiphyMediaUrl{"QUIPSTACK_GIPHY_MEDIA_URL", "https://i.giphy.com", false,
    "The media host of GIF links."};
inline constexpr Switch kVimeoPlayerUrl{"QUIPSTACK_VIMEO_PLAYER_URL", "https://player.vimeo.com", false,
    "The player pages of video links."};
inline constexpr Switch kYtDlpReleaseUrl{"QUIPSTACK_YTDLP_RELEASE_URL", "https://github.com", false,
    "The release host the video downloader is fetched from."};
inline constexpr Switch kYtDlpTimeLimitSeconds{"QUIPSTACK_YTDLP_TIME_LIMIT_SECONDS", "the run's own limit", false,
    "Wall-clock seconds one video download may take."};

// --- development ---------------------------------------------------------------------------
inline constexpr Switch kDevtools{"QUIPSTACK_DEVTOOLS", "off", false,
    "Set to anything: the web views offer the inspector."};
inline constexpr Switch kConsole{"QUIPSTACK_CONSOLE", "off", false,
    "Set to anything: the pages' console messages go to standard output."};
inline constexpr Switch kWebdriver{"QUIPSTACK_WEBDRIVER", "off", false,
    "Set to anything: the web views accept WebDriver automation (browser runs)."};
inline constexpr Switch kHoldPicker{"QUIPSTACK_HOLD_PICKER", "off", false,
    "Set to anything: the picker's page loads only when the picker is first shown (the memory benchmark's library window alone)."};
inline constexpr Switch kTraceStartup{"QUIPSTACK_TRACE_STARTUP", "off", false,
    "Set to anything: the shell and the page log a timestamp at each step of start-up."};
inline constexpr Switch kStealDebug{"STEAL_DEBUG", "off", false,
    "Set to anything: every run of the inpainting model writes its window's size and time to standard error."};
inline constexpr Switch kBenchDir{"QUIPSTACK_BENCH_DIR", "the system's temporary folder", false,
    "Where benchmarks make their libraries."};
inline constexpr Switch kBenchFixtures{"QUIPSTACK_BENCH_FIXTURES", "/var/tmp/quipstack-bench-fixtures", false,
    "Where the shell benchmarks keep their filled libraries between runs; set to \"off\" to fill afresh every time."};

// --- read by the test scripts and browser runs, not by the program ------------------------
inline constexpr Switch kTestBuildDir{"QUIP_TEST_BUILD_DIR", "build/test", true,
    "scripts/test.sh: the build folder of the full test run."};
inline constexpr Switch kTestServerPath{"QUIP_TEST_SERVER_PATH", "set by CTest", true,
    "The test server program the test-server and browser tests start."};
inline constexpr Switch kTestServer{"QUIPSTACK_TEST_SERVER", "set by CTest", true,
    "Browser runs: the test server program to start."};
inline constexpr Switch kE2eArtefacts{"QUIPSTACK_E2E_ARTEFACTS", "a folder under the build", true,
    "Browser runs: where screenshots and logs are kept."};

inline constexpr const Switch* kAll[] = {
    &kTestMode, &kTestCaFile, &kTestConnectTo, &kTestStallSeconds, &kTestModelSha256, &kTestFfmpegSha256,
    &kTestZephoraLimitMs, &kTestUpdatePubkey, &kYtDlpAllowUpdate, &kTestLog, &kTestControl, &kTestScript, &kServiceUrl,
    &kSyncUrl, &kXApiUrl, &kGiphyMediaUrl, &kVimeoPlayerUrl, &kYtDlpReleaseUrl, &kYtDlpTimeLimitSeconds,
    &kDevtools, &kConsole, &kWebdriver, &kTraceStartup, &kHoldPicker, &kStealDebug, &kBenchDir, &kBenchFixtures, &kTestBuildDir, &kTestServerPath,
    &kTestServer, &kE2eArtefacts,
};

// True while tests run (QUIP_TEST=1).
bool test_mode();

// Whether the variable is set at all (the on/off development switches).
bool is_set(const Switch& s);

// The variable's value when it is set, not empty and (for a test-only switch) tests run.
std::optional<std::string> value(const Switch& s);

// The value as a whole number; `fallback` when unset, empty or not a number.
long number(const Switch& s, long fallback);

// An address override: the value without trailing '/', else `fallback` likewise trimmed.
std::string address(const Switch& s, std::string_view fallback);

}  // namespace quip::env
