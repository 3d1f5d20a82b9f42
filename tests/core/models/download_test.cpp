// Downloads of small stand-in tables from a local stand-in of the maker's service: what is
// fetched, the progress events, and every failure with what it leaves on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/result_matchers.h"
#include "support/standin_server.h"
#include "models/model_download.h"
#include "models/model_status.h"
#include "support/temp_dir.h"
#include "util/sha256.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::models {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The time is taken when the callback runs, which lets a test measure the gap between two reports.
struct Event {
  uint64_t received, total;
  Clock::time_point at;
};

// Each test gets its own temporary folder, server and three-file table. The models folder lies two
// levels down and is not created here, so a first run has to make it.
class Download : public ::testing::Test {
 protected:
  Download() : dir_(tmp_ / "deep" / "models") {
    server_.set_env("QUIPSTACK_SERVICE_URL", server_.origin());
    // The bodies are 1000, 1500 and 2000 bytes, 4500 in all, and each repeats its own letter.
    // Different lengths and contents show up any mix-up between files.
    for (int i = 0; i < 3; ++i) bodies_.push_back(std::string(1000 + 500 * i, static_cast<char>('a' + i)));
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    for (int i = 0; i < 3; ++i) {
      // Digest and size come from the very bytes served, so a plain run verifies. Tests that need
      // a mismatch change the server's answer or a copy of the table.
      table_.push_back({names[i], sha256_hex(bodies_[i]), bodies_[i].size()});
      server_.stream("GET /models/" + std::string(names[i]), quip::test::Streamed{.body = bodies_[i], .chunk = 400});
    }
  }

  // Every run gets a new throttle, so its first event is not held back by an earlier run. The
  // events themselves pile up in events_ over several runs, and a test that counts them must clear
  // the list or run once.
  quip::Status run(const ModelTable& table) {
    ProgressThrottle throttle([this](uint64_t r, uint64_t t) {
      std::lock_guard lock(mu_);
      events_.push_back({r, t, Clock::now()});
    });
    return download_model_files(dir_, table, throttle);
  }
  quip::Status run() { return run(table_); }
  // Returns a copy taken under the lock, so a test can walk it while a download on another thread
  // still adds events.
  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  bool exists(const std::string& name) { return fs::exists(dir_ / name); }
  std::string read(const std::string& name) { return quip::test::read_file(dir_ / name); }

  // Must stay declared before dir_, which the constructor builds from it: members are initialised
  // in the order of declaration.
  quip::test::TempDir tmp_;
  fs::path dir_;
  quip::test::StandInServer server_;
  std::vector<std::string> bodies_;
  ModelTable table_;
  // Guards events_, which the progress callback may fill from another thread.
  std::mutex mu_;
  std::vector<Event> events_;
};

TEST_F(Download, FetchesEverythingInTableOrderAndReportsProgress) {
  auto st = run();
  ASSERT_THAT(st, IsOk());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read(table_[i].name), bodies_[i]);
    EXPECT_FALSE(exists(table_[i].name + ".part"));
  }
  // The request order must match the table order, which also shows that each file is asked for
  // once.
  EXPECT_EQ(server_.paths(), (std::vector<std::string>{"/models/a.bin", "/models/b.bin", "/models/c.bin"}));
  EXPECT_EQ(server_.seen().back().header("User-Agent"), "QuipStack/0.1 (models)");
  auto ev = events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front().received, 0u);
  EXPECT_EQ(ev.front().total, 4500u);
  EXPECT_EQ(ev.back().received, 4500u);
  EXPECT_EQ(ev.back().total, 4500u);
  // Progress is counted over the whole run, so it must not fall back when the next file begins.
  for (size_t i = 1; i < ev.size(); ++i) EXPECT_GE(ev[i].received, ev[i - 1].received);
  EXPECT_TRUE(model_files_status(dir_, table_).ready);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().ends_with(".part")) left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty());
}

TEST_F(Download, NothingMissingSendsOneEventAndNoRequest) {
  ASSERT_THAT(run(), IsOk());
  server_.paths();
  auto before = server_.paths().size();
  {
    // Drops the events of the first run, so the count below covers the second one alone.
    std::lock_guard lock(mu_);
    events_.clear();
  }
  ASSERT_THAT(run(), IsOk());
  EXPECT_EQ(server_.paths().size(), before);
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].received, 0u);
  EXPECT_EQ(ev[0].total, 0u);
}

TEST_F(Download, EmptyTableStillCreatesTheFolder) {
  ASSERT_FALSE(fs::exists(dir_));
  ASSERT_THAT(run(ModelTable{}), IsOk());
  EXPECT_TRUE(fs::is_directory(dir_));
  // Even with nothing to fetch, one event still goes out.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_TRUE(server_.paths().empty());
}

TEST_F(Download, OnlyWhatIsNotPresentIsFetched) {
  fs::create_directories(dir_);
  // An existing file is judged by its length alone. Its digest is not compared, which is why the
  // 'z' content survives the run.
  quip::test::write_file(dir_ / "a.bin", std::string(1000, 'z'));      // right length, other content: kept
  quip::test::write_file(dir_ / "b.bin", bodies_[1].substr(1));        // one byte short: fetched again
  quip::test::write_file(dir_ / "c.bin.part", "an old part file");     // truncated by the next run
  ASSERT_THAT(run(), IsOk());
  EXPECT_EQ(server_.paths(), (std::vector<std::string>{"/models/b.bin", "/models/c.bin"}));
  EXPECT_EQ(read("a.bin"), std::string(1000, 'z'));
  EXPECT_EQ(read("b.bin"), bodies_[1]);
  EXPECT_EQ(read("c.bin"), bodies_[2]);
  EXPECT_FALSE(exists("c.bin.part"));
  // The total covers only the files being fetched: b.bin and c.bin, 3500 bytes, without the 1000
  // of a.bin.
  EXPECT_EQ(events().front().total, 1500u + 2000u);
  EXPECT_EQ(events().back().received, 3500u);
}

TEST_F(Download, AnUnknownDigestRefusesTheWholeRunBeforeAnyRequest) {
  ModelTable table = table_;
  // The unknown entry is the last one, so the absence of requests for the first two shows that the
  // whole table is checked before anything is fetched.
  table[2].sha256 = kDigestUnknown;
  auto st = run(table);
  ASSERT_THAT(st, ErrorIs("The on-device models aren't available for this system yet."));
  EXPECT_TRUE(server_.paths().empty());
  EXPECT_TRUE(events().empty());
  for (const char* name : {"a.bin", "a.bin.part", "c.bin.part"}) EXPECT_FALSE(exists(name)) << name;
  // Once the unknown entry is present, the rest download.
  quip::test::write_file(dir_ / "c.bin", bodies_[2]);
  // The same table is accepted now: an unknown digest matters only for a file that would have to
  // be downloaded.
  auto rest = run(table);
  ASSERT_THAT(rest, IsOk());
  EXPECT_EQ(server_.paths(), (std::vector<std::string>{"/models/a.bin", "/models/b.bin"}));
}

TEST_F(Download, DigestMismatchDeletesThePartAndKeepsEarlierFiles) {
  // The replacement has the expected 1500 bytes, so only the digest can reveal it.
  server_.stream("GET /models/b.bin", quip::test::Streamed{.body = std::string(1500, 'X')});
  auto st = run();
  ASSERT_THAT(st, ErrorIs("b.bin didn't download correctly. Try again."));
  EXPECT_EQ(read("a.bin"), bodies_[0]);
  EXPECT_FALSE(exists("b.bin"));
  EXPECT_FALSE(exists("b.bin.part"));
  // The run stops at the first bad file, so c.bin is not requested.
  EXPECT_EQ(server_.paths(), (std::vector<std::string>{"/models/a.bin", "/models/b.bin"}));
}

TEST_F(Download, LongerBodyThanTheTableSizeIsStopped) {
  // Five bytes too many, 1005 against the 1000 in the table.
  server_.stream("GET /models/a.bin", quip::test::Streamed{.body = bodies_[0] + "extra"});
  auto st = run();
  ASSERT_THAT(st, ErrorIs("a.bin didn't download correctly. Try again."));
  EXPECT_FALSE(exists("a.bin"));
  EXPECT_FALSE(exists("a.bin.part"));
}

TEST_F(Download, HttpFailureOfTheThirdLeavesTheFirstTwo) {
  struct Case {
    int status;
    const char* text;
  };
  for (Case c : {Case{404, "404 Not Found"}, Case{500, "500 Internal Server Error"}, Case{400, "400 Bad Request"}}) {
    SCOPED_TRACE(c.status);
    // Clears the results of the previous status, so a.bin and b.bin are really downloaded again in
    // each round.
    fs::remove_all(dir_);
    server_.stream("GET /models/c.bin", quip::test::Streamed{.status = c.status});
    auto st = run();
    ASSERT_FALSE(st.ok());
    // Finding the text at position 0 means the message starts with it; the rest must contain the
    // status text.
    EXPECT_EQ(st.error().rfind("Couldn't download c.bin: ", 0), 0u) << st.error();
    EXPECT_NE(st.error().find(c.text), std::string::npos) << st.error();
    EXPECT_EQ(read("a.bin"), bodies_[0]);
    EXPECT_EQ(read("b.bin"), bodies_[1]);
    EXPECT_FALSE(exists("c.bin"));
  }
}

TEST_F(Download, RefusedConnectionNamesTheFile) {
  ::setenv("QUIPSTACK_SERVICE_URL", "http://127.0.0.1:1", 1);
  // The result is kept and the server's address put back before anything is asserted, because a
  // failed ASSERT leaves the test at once.
  auto st = run();
  ::setenv("QUIPSTACK_SERVICE_URL", server_.origin().c_str(), 1);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Couldn't download a.bin: ", 0), 0u) << st.error();
  // Some reason must follow the prefix. Its wording is left open.
  EXPECT_GT(st.error().size(), std::string("Couldn't download a.bin: ").size());
  EXPECT_FALSE(exists("a.bin"));
}

TEST_F(Download, InterruptedBodyKeepsThePartialPartFile) {
  // The connection breaks after two chunks of 300, leaving 600 of the 1500 bytes.
  server_.stream("GET /models/b.bin", quip::test::Streamed{.body = bodies_[1], .chunk = 300, .break_after = 600});
  auto st = run();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Download interrupted: ", 0), 0u) << st.error();
  EXPECT_EQ(read("a.bin"), bodies_[0]);
  EXPECT_FALSE(exists("b.bin"));
  ASSERT_TRUE(exists("b.bin.part"));
  // Unlike a digest mismatch, an interruption leaves the part file, holding exactly what arrived.
  EXPECT_EQ(read("b.bin.part"), bodies_[1].substr(0, 600));
  // The next run starts that file afresh and completes it.
  server_.stream("GET /models/b.bin", quip::test::Streamed{.body = bodies_[1]});
  ASSERT_THAT(run(), IsOk());
  EXPECT_EQ(read("b.bin"), bodies_[1]);
  EXPECT_FALSE(exists("b.bin.part"));
}

TEST_F(Download, FileSystemFailuresGiveTheSystemsText) {
  // The folder cannot be created: a file stands where a parent folder should be.
  quip::test::write_file(tmp_ / "deep", "a file");
  auto st = run();
  ASSERT_THAT(st, ErrorIs("Not a directory"));
  // The folder is made before the first progress event, so a failure there reports no progress.
  EXPECT_TRUE(events().empty());
  fs::remove(tmp_ / "deep");

  // The part file cannot be created: a folder has its name.
  fs::create_directories(dir_ / "b.bin.part");
  st = run();
  ASSERT_THAT(st, ErrorIs("Is a directory"));
  // The first file was finished before the second failed, and it stays. The next run finds it
  // present and goes on from there.
  EXPECT_EQ(read("a.bin"), bodies_[0]);
  fs::remove(dir_ / "b.bin.part");

  // The rename fails: a non-empty folder has the final name (it counts as missing).
  fs::create_directories(dir_ / "c.bin" / "inside");
  st = run();
  ASSERT_THAT(st, ErrorIs("Is a directory"));
  EXPECT_EQ(read("b.bin"), bodies_[1]);
  EXPECT_EQ(read("c.bin.part"), bodies_[2]);  // complete and verified, left for the next run
}

TEST_F(Download, SecondDownloadIntoTheSameFolderIsRefused) {
  // Holding the response at byte 0 keeps the first download in progress until release is called.
  server_.stream("GET /models/a.bin", quip::test::Streamed{.body = bodies_[0], .hold_at = 0});
  // The async policy is required. A deferred call would start only at get, and the wait below for
  // its request would never end.
  auto first = std::async(std::launch::async, [this] { return run(); });
  while (server_.paths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ProgressThrottle quiet([](uint64_t, uint64_t) {});
  auto second = download_model_files(dir_, table_, quiet);
  ASSERT_THAT(second, ErrorIs(kModelsBusy));
  // Must come before get, which would otherwise wait for a response that is still held.
  server_.release();
  auto done = first.get();
  ASSERT_THAT(done, IsOk());
  // Once the first has ended, the folder is free again.
  ASSERT_THAT(download_model_files(dir_, table_, quiet), IsOk());
}

TEST_F(Download, SlowChunksAreReportedAtMostEvery120Ms) {
  // 40 chunks of 100 bytes, 10 ms apart, take about 400 ms. That is long enough for a few events
  // 120 ms apart and far too short for one per chunk.
  std::string big(40 * 100, 'q');
  ModelTable one = {{"slow.bin", sha256_hex(big), big.size()}};
  server_.stream("GET /models/slow.bin",
                 quip::test::Streamed{.body = big, .chunk = 100, .chunk_delay = std::chrono::milliseconds(10)});
  ASSERT_THAT(run(one), IsOk());
  auto ev = events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front().received, 0u);
  EXPECT_EQ(ev.back().received, big.size());
  EXPECT_LT(ev.size(), 40u);  // far fewer events than chunks
  // Between two events that are not the last, at least 120 ms passed.
  for (size_t i = 1; i + 1 < ev.size(); ++i)
    EXPECT_GE(ev[i].at - ev[i - 1].at, std::chrono::milliseconds(120)) << i;
}

// Calls the rule directly, without server or files. The three calls follow one another at once, so
// the middle one falls inside the waiting time, while the last gets through because received
// equals total.
TEST(ProgressRule, FirstAndCompleteAlwaysGoOutOthersAreHeld) {
  std::vector<std::pair<uint64_t, uint64_t>> got;
  ProgressThrottle t([&](uint64_t r, uint64_t total) { got.emplace_back(r, total); });
  emit_download_progress(t, 0, 10);
  emit_download_progress(t, 5, 10);   // right after the first: held
  emit_download_progress(t, 10, 10);  // complete: always sent
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 10}, {10, 10}}));
}

}  // namespace
}  // namespace quip::models
