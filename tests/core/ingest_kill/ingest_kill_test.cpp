// Ingests killed (SIGKILL) at random moments, 20 times over one library (after one round that
// runs to its end): after each kill the
// start-up cleanup runs as the next start would, and then no part file and no stored file that
// nothing names remains, the database is intact, and every ingest that was answered is there
// with its whole file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "library/leftovers.h"
#include "store/media_path.h"
#include "store/library.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/sha256.h"

using quip::test::IsOk;

namespace quip {
namespace {

namespace fs = std::filesystem;

// Starts the helper with its stdout on a pipe; once it has opened the library, kills it after
// `delay` (or lets it finish when `delay` is negative), then reads what it said.
std::vector<std::string> run_and_kill(const fs::path& app_data, const fs::path& source, std::chrono::milliseconds delay) {
  int out[2];
  if (::pipe(out) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(QUIP_INGEST_KILL_HELPER, QUIP_INGEST_KILL_HELPER, app_data.c_str(), source.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while (text.find("ready\n") == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
  }
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  std::vector<std::string> ids;
  size_t pos = 0;
  while ((pos = text.find("answered ", pos)) != std::string::npos) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut by the kill was never answered
    ids.push_back(text.substr(pos + 9, end - pos - 9));
    pos = end;
  }
  return ids;
}

TEST(IngestKill, NothingStaysBehindAndNoAnsweredIngestIsLost) {
  quip::test::TempLibrary lib;
  const fs::path app_data = lib.state().default_library_dir;
  std::mt19937 rng(20261216);
  std::set<std::string> answered;
  // Round 0 runs to its end, so the checks also see a library nobody interrupted.
  for (int round = 0; round < 21; ++round) {
    SCOPED_TRACE(round);
    // Fresh contents each round: small pictures, and in every third round one large enough to
    // be copied while it is hashed (through a part file).
    quip::test::TempDir source;
    for (int i = 0; i < 6; ++i) {
      uint32_t colour = (static_cast<uint32_t>(round) << 16) | (static_cast<uint32_t>(i) << 8) | 0xff;
      quip::test::write_file(source / ("f" + std::to_string(i) + ".png"), quip::test::make_png(40 + i, 30, colour));
    }
    if (round % 3 == 1) {
      quip::test::write_file(source / "g-large.png",
                             quip::test::make_png(1500, 1500, (static_cast<uint32_t>(round) << 8) | 0x7f));
    }
    auto delay = std::chrono::milliseconds(round == 0 ? -1 : static_cast<int>(rng() % 300));
    for (const std::string& id : run_and_kill(app_data, source.path(), delay)) answered.insert(id);

    // The next start.
    auto reopened = open_app_state(app_data);
    ASSERT_THAT(reopened, IsOk());
    AppState& state = **reopened;
    library::clean_leftovers(state, now_ms() + 1000);
    std::error_code ec;
    for (const fs::path& folder : {state.media_dir, state.thumbs_dir}) {
      for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        EXPECT_NE(it->path().extension(), ".part") << it->path();
        if (folder != state.media_dir) continue;
        // Every stored file is named by a meme and holds the bytes its name says.
        const std::string sha = it->path().stem().string();
        auto lock = state.db->lock();
        auto st = state.db->prepare("SELECT COUNT(*) FROM memes WHERE sha256 = ?1");
        ASSERT_THAT(st, IsOk());
        st->bind(1, sha);
        EXPECT_EQ(st->single_integer().value(), 1) << it->path();
        EXPECT_EQ(sha256_hex(quip::test::read_file(it->path())), sha) << it->path();
      }
    }
    auto lock = state.db->lock();
    auto check = state.db->prepare("PRAGMA integrity_check");
    ASSERT_THAT(check, IsOk());
    ASSERT_TRUE(check->step().value());
    EXPECT_EQ(check->opt_text(0).value().value_or(""), "ok");
    for (const std::string& id : answered) {
      auto st = state.db->prepare("SELECT sha256, ext FROM memes WHERE id = ?1");
      ASSERT_THAT(st, IsOk());
      st->bind(1, id);
      ASSERT_TRUE(st->step().value()) << "answered ingest " << id << " is missing";
      const std::string sha = st->opt_text(0).value().value_or("");
      const std::string ext = st->opt_text(1).value().value_or("");
      EXPECT_TRUE(fs::exists(media_path(state.media_dir, sha, ext))) << id;
    }
  }
  // The uninterrupted round answered every one of its ingests.
  EXPECT_GE(answered.size(), 6u);
}

}  // namespace
}  // namespace quip
