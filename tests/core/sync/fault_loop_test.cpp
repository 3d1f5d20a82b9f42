// Storing a file that sync brought in, failed at each of its file steps in turn (the fault loop of
// tests/support): the stored file is whole or absent and no part file is left; storing it again
// succeeds.
#include <gtest/gtest.h>

#include "store/media_path.h"
#include "support/fault_loop.h"
#include "support/temp_dir.h"
#include "sync/blobs.h"
#include "util/sha256.h"

namespace quip::sync {
namespace {

namespace fs = std::filesystem;

size_t part_files(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    n += it->path().extension() == ".part";
  }
  return n;
}

TEST(FaultLoops, StoreBlob) {
  const std::string body(30000, 'b');
  const std::string sha = sha256_hex(body);
  std::unique_ptr<test::TempDir> dir;
  fs::path media;
  test::FaultLoop loop;
  loop.steps = {test::FaultStep::FileWrite, test::FaultStep::FileFsync, test::FaultStep::FileRename};
  loop.setup = [&] {
    dir = std::make_unique<test::TempDir>();
    media = dir->path() / "media";
    fs::create_directories(media);
  };
  loop.operation = [&] { return store_blob(media, body, sha, std::string("png")); };
  loop.nothing_half_done = [&](const std::string& where) {
    EXPECT_FALSE(fs::exists(media_path(media, sha, "png"))) << where;
    EXPECT_EQ(part_files(media), 0u) << where;
  };
  loop.done = [&](const std::string& where) {
    EXPECT_EQ(test::read_file(media_path(media, sha, "png")), body) << where;
    EXPECT_EQ(part_files(media), 0u) << where;
  };
  for (bool persistent : {false, true}) {
    loop.persistent = persistent;
    const test::FaultLoopResult r = test::run_fault_loop(loop);
    EXPECT_GE(r.failed_runs, 3) << (persistent ? "persistent" : "once");
  }
}

}  // namespace
}  // namespace quip::sync
