// The checked removal of queued media files: only files that nothing names any more go.
#include "sync/blob_cleanup.h"

#include <gtest/gtest.h>

#include "support/library_fixture.h"

namespace quip::sync {
namespace {

using test::TempLibrary;

TEST(BlobCleanup, RemovesOnlyUnreferencedFiles) {
  TempLibrary lib;
  const std::string free_sha = lib.add_blob("free");
  const std::string meme_sha = lib.add_blob("meme");
  const std::string doc_sha = lib.add_blob("doc");
  const std::string saved_sha = lib.add_blob("saved");
  const std::string embedded_sha = lib.add_blob("embedded");
  lib.add_thumb(free_sha);
  lib.add_meme_with_file({.id = "m", .sha256 = meme_sha});
  lib.add_project("p1", "", "{\"src\":\"/x/" + doc_sha + ".png\"}", 1, 1);
  lib.add_project("p2", "", "{}", 1, 1, "{\"src\":\"" + saved_sha + "\"}");
  // Inside a longer run of hexadecimal digits, as a plain substring search finds it.
  lib.add_project("p3", "", "ff" + embedded_sha + "00", 1, 1);
  const std::vector<StoredFile> queue = {{free_sha, "png"}, {meme_sha, "png"}, {doc_sha, "png"},
                                         {saved_sha, "png"}, {embedded_sha, "png"}, {free_sha, "png"}};
  size_t removed = 0;
  {
    auto lock = lib.db().lock();
    removed = remove_unreferenced_blobs(lib.state(), queue);
  }
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(lib.blob_exists(free_sha));
  EXPECT_FALSE(lib.thumb_exists(free_sha));
  for (const auto& sha : {meme_sha, doc_sha, saved_sha, embedded_sha}) EXPECT_TRUE(lib.blob_exists(sha)) << sha;
}

}  // namespace
}  // namespace quip::sync
