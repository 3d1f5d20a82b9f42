// Test helper: ingests every file of a folder (in name order) into a library, writing "ready"
// once the library is open and "answered <meme id>" after each ingest that succeeded, so that
// the test that kills it knows which ingests were answered before the kill. Usage:
//   ingest_kill_helper <app data folder> <source folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "media/ingest.h"
#include "store/library.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <app data> <source folder>\n", argv[0]);
    return 2;
  }
  auto state = quip::open_app_state(argv[1]);
  if (!state.ok()) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[2])) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto meme = quip::ingest_media_file(*(*state)->db, (*state)->media_dir, f, {});
    if (!meme.ok()) {
      std::fprintf(stderr, "%s\n", meme.error().c_str());
      return 4;
    }
    std::printf("answered %s\n", meme->id.c_str());
    std::fflush(stdout);
  }
  return 0;
}
