// Ingest throughput of new files of 50 KB, 2 MB and 200 MB against `openssl dgst -sha256`
// plus `cp` of the same file, and a duplicate ingest, which must write nothing.
// Ratio = baseline time / ingest time (at least 0.8 is the goal for new files).
// Usage: bench_store_ingest [--quick]   (--quick leaves out the 200 MB file)
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "bench_support.h"
#include "media/ingest.h"
#include "store/library.h"
#include "util/files.h"

using namespace quip;
namespace fs = std::filesystem;

namespace {

// A file that sniffs as PNG: a real signature and IHDR, then random bytes.
void make_file(const fs::path& path, size_t size, uint64_t seed) {
  std::string head("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x01\x00\x00\x00\x01\x00\x08\x06\x00\x00\x00", 29);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  std::mt19937_64 rng(seed);
  std::string chunk(1 << 20, '\0');
  size_t left = size - head.size();
  while (left > 0) {
    for (size_t i = 0; i + 8 <= chunk.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&chunk[i], &v, 8);
    }
    const size_t n = std::min(left, chunk.size());
    std::fwrite(chunk.data(), 1, n, f);
    left -= n;
  }
  std::fclose(f);
}

uint64_t folder_bytes(const fs::path& dir) {
  uint64_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  bench::ScratchDir scratch;
  std::printf("ingest of a file by path (new file) against openssl dgst -sha256 + cp\n");
  struct Size {
    const char* label;
    size_t bytes;
    int runs;
  };
  const Size sizes[] = {{"50 KB", 50 * 1000, 20}, {"2 MB", 2 * 1000 * 1000, 10},
                        {"200 MB", 200 * 1000 * 1000, 3}};
  int seed = 1;
  for (const Size& s : sizes) {
    if (quick && s.bytes > 100 * 1000 * 1000) continue;
    const fs::path src = scratch.path() / ("src-" + std::to_string(s.bytes) + ".png");
    make_file(src, s.bytes, static_cast<uint64_t>(seed++));
    const fs::path copy = scratch.path() / "copy.png";
    const std::string cmd = "openssl dgst -sha256 '" + src.string() + "' > /dev/null && cp '" +
                            src.string() + "' '" + copy.string() + "'";
    // Warm the page cache for both sides alike.
    (void)read_file(src);
    const double baseline = bench::best_of(
        s.runs, [&] { if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "baseline failed\n"); },
        [&] { fs::remove(copy); });

    int lib_n = 0;
    std::shared_ptr<AppState> state;
    const double ours = bench::best_of(
        s.runs,
        [&] {
          auto r = ingest_media_file(*state->db, state->media_dir, src, {});
          if (!r.ok()) std::fprintf(stderr, "ingest failed: %s\n", r.error().c_str());
        },
        [&] {
          state.reset();
          auto opened = open_app_state(scratch.path() / ("lib" + std::to_string(lib_n++)));
          if (!opened.ok()) std::abort();
          state = *opened;
        });
    bench::print_row(std::string("new ") + s.label, ours, baseline);

    // A duplicate: the same file again; nothing may be written.
    const uint64_t before = folder_bytes(state->media_dir);
    const double dup = bench::best_of(s.runs, [&] {
      auto r = ingest_media_file(*state->db, state->media_dir, src, {});
      if (!r.ok()) std::fprintf(stderr, "ingest failed: %s\n", r.error().c_str());
    });
    const uint64_t after = folder_bytes(state->media_dir);
    bench::print_row(std::string("duplicate ") + s.label, dup, baseline);
    std::printf("%-48s %s\n", "  bytes written by the duplicate ingests",
                after == before ? "0 (as required)" : std::to_string(after - before).c_str());
    state.reset();
    fs::remove(src);
    fs::remove(copy);
  }
  return 0;
}
