// Ingest failed at each of its file and database steps in turn (the fault loop of
// tests/support), from bytes and from a file: after a failure no part file is left and the meme
// is either absent or whole (its tags and its binder with it); the same ingest run again gives
// exactly one whole meme.
#include <gtest/gtest.h>

#include <memory>

#include "media/ingest.h"
#include "support/fault_loop.h"
#include "support/library_fixture.h"
#include "support/pictures.h"

namespace quip {
namespace {

namespace fs = std::filesystem;
using test::FaultLoop;
using test::FaultLoopResult;
using test::TempLibrary;

size_t part_files(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    n += it->path().extension() == ".part";
  }
  return n;
}

TEST(FaultLoops, Ingest) {
  const std::string png = test::make_png(40, 30);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "from a file" : "from bytes");
    std::unique_ptr<TempLibrary> lib;
    std::string binder;
    fs::path source;
    IngestOptions options;
    FaultLoop loop;
    loop.setup = [&] {
      lib = std::make_unique<TempLibrary>();
      binder = test::add_binder(*lib);
      source = lib->env().root() / "dropped.png";
      test::write_file(source, png);
      options = IngestOptions{};
      options.tags = {"cats"};
      options.binder = binder;
      options.title = "Cat";
    };
    loop.operation = [&]() -> Status {
      auto m = from_file ? ingest_media_file(lib->db(), lib->media_dir(), source, options)
                         : ingest_media(lib->db(), lib->media_dir(), png, options);
      if (!m.ok()) return error(m.error());
      return ok_status();
    };
    auto whole_or_absent = [&](const std::string& where, int64_t want) {
      EXPECT_EQ(part_files(lib->media_dir()), 0u) << where;
      EXPECT_EQ(lib->count("SELECT COUNT(*) FROM memes"), want) << where;
      EXPECT_EQ(lib->count("SELECT COUNT(*) FROM tags"), want) << where;
      EXPECT_EQ(lib->count("SELECT COUNT(*) FROM binder_memes WHERE binder_id = '" + binder + "'"), want) << where;
    };
    loop.nothing_half_done = [&](const std::string& where) { whole_or_absent(where, 0); };
    loop.done = [&](const std::string& where) {
      whole_or_absent(where, 1);
      const std::string id = *lib->text("SELECT id FROM memes");
      EXPECT_EQ(lib->meme(id).file.bytes, int64_t(png.size())) << where;
    };
    const FaultLoopResult r = test::run_fault_loop(loop);
    EXPECT_GT(r.failed_runs, 3);
  }
}

}  // namespace
}  // namespace quip
