// The model-file commands through the real dispatcher, over the real tables: replies in their
// key order, the progress events, and a whole search download from the stand-in service.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

#include "commands/models/register.h"
#include "models/model_tables.h"
#include "support/commands/command_harness.h"
#include "support/onnx_fixture.h"
#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

namespace fs = std::filesystem;

// Runs the status and download commands against a temporary models folder and a local HTTP server
// that takes the place of the model service. Files are made at their table sizes without real
// content, because the status commands judge presence by size; digests matter only when
// downloading. The QUIPSTACK_TEST_MODEL_SHA256 variable supplies digests as comma-separated
// name=hex pairs and is read while a command runs, so it is set before the call. Both downloads
// share the runtime and the text detector, which ties their byte counts together.
void make_sized(const fs::path& p, uint64_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, size);
}

// Hashes n zero bytes in blocks of 1 MiB, so a large model needs no buffer of its own size. For
// 2224119 bytes that is two full blocks and a last one of 126967. The result matches what the
// server sends for a zeros stream of the same length.
std::string zeros_sha256(uint64_t n) {
  Sha256 sha;
  std::string block(1 << 20, '\0');
  while (n) {
    size_t k = std::min<uint64_t>(n, block.size());
    sha.update(block.data(), k);
    n -= k;
  }
  return sha.hex();
}

// A status reply without the keys that name the unavailable files and the folder (their own
// test reads those), so the counts read as one line.
std::string counts_of(const CommandResult& r) {
  // Parsing and dumping again keeps the order of the keys, so the expected strings check that
  // order as well as the numbers.
  json v = json::parse(r.json_body());
  v.erase("unavailable");
  v.erase("folder");
  return v.dump();
}

// Members are built in the order declared: h_ must stay ahead of platform_ and lib_, which refer
// into it. The constructor body runs after them all, when the server already has an origin to hand
// to the commands.
class ModelCommands : public ::testing::Test {
 protected:
  ModelCommands() { server_.set_env("QUIPSTACK_SERVICE_URL", server_.origin()); }
  CommandResult call(const std::string& name) { return h_.call(name); }
  std::string status(const std::string& name) { return counts_of(call(name)); }
  std::vector<std::pair<std::string, json>> events() { return h_.events_seen(); }
  fs::path models() { return h_.library().dir() / "models"; }

  test::CommandHarness h_{{register_models_commands}};
  quip::test::StandInServer server_;
  FakePlatform& platform_ = h_.platform();
  quip::test::TempLibrary& lib_ = h_.library();
};

TEST_F(ModelCommands, StatusRepliesInTheirKeyOrder) {
  auto search = call("search_status");
  ASSERT_THAT(search, IsOk());
  EXPECT_EQ(counts_of(search),
            R"({"ready":false,"missingBytes":202387988,"totalBytes":202387988,"seen":0,"total":0})");
  auto steal = call("steal_status");
  ASSERT_THAT(steal, IsOk());
  EXPECT_EQ(counts_of(steal), R"({"ready":false,"missingBytes":243738605,"totalBytes":243738605})");
  EXPECT_FALSE(fs::exists(models()));  // asking creates nothing

  quip::test::add_meme(lib_, quip::test::MemeSpec{}.with_content("one"));
  quip::test::add_meme(lib_, quip::test::MemeSpec{}.with_content("two"));
  for (const auto& e : models::steal_model_files()) make_sized(models() / e.name, e.size);
  // The stealer's files cover part of the search set too. Without LaMa they make 243738605 -
  // 208044816 = 35693789 bytes, and 202387988 - 35693789 leaves 166694199 missing. The two memes
  // count in total though none has been seen.
  EXPECT_EQ(status("search_status"), R"({"ready":false,"missingBytes":166694199,"totalBytes":202387988,"seen":0,"total":2})");
  EXPECT_EQ(status("steal_status"), R"({"ready":true,"missingBytes":0,"totalBytes":243738605})");
}

// A file is named when it is absent and has no known digest to check a download against. The
// runtime and the detector are absent here as well but have digests, so they are not listed.
TEST_F(ModelCommands, StatusNamesTheMissingFilesThisBuildCannotDownload) {
  const std::string clip = std::string(R"([{"name":"clip-vision-b32-q8.onnx","bytes":89117001},)") +
                           R"({"name":"clip-text-b32-q8.onnx","bytes":64504507},)" +
                           R"({"name":"clip-tokenizer.json","bytes":2224119}])";
  const std::string lama = R"([{"name":"lama-fp32.onnx","bytes":208044816}])";
  auto unavailable = [&](const char* name) { return json::parse(call(name).json_body())["unavailable"].dump(); };
  EXPECT_EQ(unavailable("search_status"), clip);
  EXPECT_EQ(unavailable("steal_status"), lama);
  EXPECT_EQ(json::parse(call("steal_status").json_body())["folder"], models().string());
  // A file put in the folder by hand at its size is used: it is no longer named.
  make_sized(models() / models::kLamaFile, 208'044'816);
  make_sized(models() / models::kClipTokenizerFile, 2'224'119);
  EXPECT_EQ(unavailable("steal_status"), "[]");
  // With the tokenizer in place, the two CLIP networks remain.
  EXPECT_EQ(json::parse(unavailable("search_status")).size(), 2u);
}

// The folder is resolved before anything else can happen, so the platform's own text reaches the
// caller and no progress event goes out.
TEST_F(ModelCommands, DataFolderFailureIsTheCommandsError) {
  platform_.set_data_dir_error("No home folder");
  for (const char* name : {"search_status", "steal_status", "search_download", "steal_download"}) {
    SCOPED_TRACE(name);
    auto r = call(name);
    ASSERT_THAT(r, ErrorIs("No home folder"));
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(ModelCommands, StealDownloadWithEverythingPresent) {
  for (const auto& e : models::steal_model_files()) make_sized(models() / e.name, e.size);
  auto r = call("steal_download");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r.json_body(), "null");
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "steal-download");
  // The total counts bytes still to fetch, not the table: with nothing missing, one event with 0
  // of 0 is sent and the server is not contacted.
  EXPECT_EQ(ev[0].second.dump(), R"({"received":0,"total":0})");
  EXPECT_TRUE(server_.paths().empty());
}

// One missing file without a digest refuses the whole run up front, so no bytes are fetched for a
// set that could not be completed.
TEST_F(ModelCommands, UnknownDigestsRefuseTheDownloadBeforeAnyRequest) {
  for (const char* name : {"search_download", "steal_download"}) {
    SCOPED_TRACE(name);
    auto r = call(name);
    ASSERT_THAT(r, ErrorIs("The on-device models aren't available for this system yet."));
  }
  EXPECT_TRUE(server_.paths().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(ModelCommands, FirstEventsCarryTheWholeTables) {
  // Every digest given; the service knows nothing: each run stops at its first file.
  std::string overrides;
  // These are the four files without a built-in digest. The made-up value only has to be present:
  // the run ends with a 404 on the runtime, before any digest is compared.
  for (const char* e : {models::kClipVisionFile, models::kClipTextFile, models::kClipTokenizerFile, models::kLamaFile})
    overrides += std::string(overrides.empty() ? "" : ",") + e + "=" + std::string(64, 'a');
  ::setenv("QUIPSTACK_TEST_MODEL_SHA256", overrides.c_str(), 1);
  for (auto [name, event, total] : {std::tuple{"search_download", "search-download", models::kSearchModelBytes},
                                    std::tuple{"steal_download", "steal-download", models::kStealModelBytes}}) {
    SCOPED_TRACE(name);
    // Each pass starts from an empty event list, otherwise the second command would see two
    // events.
    h_.clear_events();
    auto r = call(name);
    ASSERT_THAT(r, ErrorIs("Couldn't download libonnxruntime.so.1.22.0: the server answered 404 Not Found"));
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].first, event);
    EXPECT_EQ(ev[0].second.dump(), "{\"received\":0,\"total\":" + std::to_string(total) + "}");
  }
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
}

TEST_F(ModelCommands, WholeSearchDownloadThenTheStealerNeedsOnlyLama) {
  // The runtime and the detector are the real files with their real digests; the others are
  // stand-ins of their table sizes whose digests the test supplies.
  std::string overrides;
  for (const auto& e : models::search_model_files()) {
    if (e.name == models::kRuntimeFile) {
      server_.stream("GET /models/" + std::string(e.name),
                     quip::test::Streamed{.file = quip::test::onnx_runtime_library(), .chunk = 1 << 20});
    } else if (e.name == models::kTextDetectFile) {
      server_.stream("GET /models/" + std::string(e.name),
                     quip::test::Streamed{.file = quip::test::ocr_models_dir() / "ch_PP-OCRv4_det_infer.onnx",
                                          .chunk = 1 << 20});
    } else {
      // Zeros of the exact table size keep the byte totals true, and the digest computed for them
      // lets the finished file pass its check.
      server_.stream("GET /models/" + std::string(e.name), quip::test::Streamed{.zeros = e.size, .chunk = 1 << 20});
      overrides += (overrides.empty() ? "" : ",") + e.name + "=" + zeros_sha256(e.size);
    }
  }
  ::setenv("QUIPSTACK_TEST_MODEL_SHA256", overrides.c_str(), 1);
  auto r = call("search_download");
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r.json_body(), "null");
  auto ev = events();
  // Only the first and last events are fixed; how many come between is left open.
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front().second.dump(), R"({"received":0,"total":202387988})");
  EXPECT_EQ(ev.back().second.dump(), R"({"received":202387988,"total":202387988})");
  for (const auto& [name, payload] : ev) EXPECT_EQ(name, "search-download");

  EXPECT_EQ(status("search_status"),
            R"({"ready":true,"missingBytes":0,"totalBytes":202387988,"seen":0,"total":0})");
  // The search download already brought the runtime and the detector, so what the stealer lacks is
  // exactly LaMa's 208044816 bytes.
  EXPECT_EQ(status("steal_status"), R"({"ready":false,"missingBytes":208044816,"totalBytes":243738605})");
}

TEST_F(ModelCommands, OneDownloadPerModelsFolderAtATime) {
  // Holding the reply at byte 0 keeps the first download running until release() is called, so the
  // overlap does not depend on timing.
  server_.stream("GET /models/" + std::string(models::kRuntimeFile),
                 quip::test::Streamed{.file = quip::test::onnx_runtime_library(), .chunk = 1 << 20, .hold_at = 0});
  // LaMa's digest given, so the stealer's download is not refused up front.
  ::setenv("QUIPSTACK_TEST_MODEL_SHA256", (std::string(models::kLamaFile) + "=" + std::string(64, 'a')).c_str(), 1);
  auto first = std::async(std::launch::async, [this] { return call("steal_download"); });
  while (server_.paths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Called only after the server has seen a request, which proves the first run is under way. The
  // CLIP digests are not set here, yet the answer is "already downloading": the busy check comes
  // before the digest check, and it spans both commands.
  auto second = call("search_download");
  ASSERT_THAT(second, ErrorIs("The on-device models are already downloading."));
  // Must come before first.get(), which would otherwise wait for a reply that is still held.
  server_.release();
  auto done = first.get();
  // The runtime arrived; the detector is unknown to this stand-in.
  ASSERT_THAT(done, ErrorIs("Couldn't download text-detect-ppocrv4.onnx: the server answered 404 Not Found"));
  // A file that arrived whole stays when a later one fails. The missing bytes are then LaMa's
  // 208044816 plus the detector's 4745517, which makes 212790333.
  EXPECT_TRUE(fs::exists(models() / models::kRuntimeFile));
  EXPECT_EQ(status("steal_status"),
            R"({"ready":false,"missingBytes":212790333,"totalBytes":243738605})");
  ::unsetenv("QUIPSTACK_TEST_MODEL_SHA256");
}

}  // namespace
}  // namespace quip::app
