// Ingest of new files of 50 KB, 2 MB and 200 MB by path, against the bare work of the same
// durability done in this process: SHA-256 of the bytes, a copy into a temporary file beside
// the final one, fsync, rename and fsync of the folder. Below 8 MB the bare work hashes and
// copies in one pass of 1 MB reads; from 8 MB, as the ingest does for a file that cannot be a
// duplicate, one thread copies (in the kernel) and flushes while another hashes, both reading
// by offset. The goal is 0.8 of the bare work's speed for the large file. Also: the floor the
// ingest cannot go under (the bare work plus one database commit, as every new meme needs one;
// the goal is at most 1.15 of it for 50 KB), a drop of many files against the bare work of each
// and one commit for them all (goal: 0.8 of its speed), and a duplicate ingest, which must
// write nothing.
//
// Every run ingests new content: a few bytes of the source change (untimed) before each run
// of either side, so the page cache holds the source alike for both, and that change is all
// either side does untimed: the first change to a folder after a flush waits for the file
// system's journal (most of a millisecond here, of a floor of 1.3 ms), so a baseline that emptied its folder
// before each run would pay that wait outside its timing while the ingest pays it inside. The
// bare work's files stay until a comparison ends, as the ingest's do. The sources are PNG files
// whose structure holds, so the ingest's figures include its picture check (the bare work has
// none). The rounds are many where a run is short, as a flush's time swings with the disk's
// other work.
//
//   bench_store_ingest [--quick]   (--quick leaves out the 200 MB file)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/ingest.h"
#include "store/meme_queries.h"
#include "support/bench_library.h"
#include "support/scratch.h"
#include "support/timing.h"
#include "util/clock.h"
#include "util/posix_file.h"
#include "util/sha256.h"
#include "util/uuid.h"

using namespace quip;
namespace fs = std::filesystem;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::abort();
  }
}

// A PNG whose structure holds, as ingest checks it: signature, IHDR, one IDAT chunk of random
// bytes (the last eight of them a counter, below) and IEND.
constexpr size_t kIdatStart = 8 + 25;   // after the signature and IHDR
constexpr size_t kIdatData = kIdatStart + 8;
constexpr size_t kPngFrame = kIdatData + 4 + 12;  // everything but the IDAT data

void put_be32(int fd, uint32_t v, off_t at) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  check(::pwrite(fd, b, 4, at) == 4, "pwrite");
}

// Rewrites the IDAT chunk's length and CRC and the IEND chunk after its `data_len` bytes.
void close_png(int fd, size_t data_len) {
  put_be32(fd, static_cast<uint32_t>(data_len), kIdatStart);
  uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
  static std::string buf(1 << 20, '\0');
  for (size_t done = 0; done < data_len;) {
    const ssize_t n = ::pread(fd, buf.data(), std::min(buf.size(), data_len - done), kIdatData + done);
    check(n > 0, "pread");
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  put_be32(fd, static_cast<uint32_t>(crc), kIdatData + data_len);
  check(::pwrite(fd, "\0\0\0\0IEND\xae\x42\x60\x82", 12, kIdatData + data_len + 4) == 12, "pwrite");
}

void make_file(const fs::path& path, size_t size, uint64_t seed) {
  std::string head("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x01\x00\x00\x00\x01\x00\x08\x06\x00\x00\x00", 29);
  const uLong ihdr_crc = crc32_z(0, reinterpret_cast<const Bytef*>(head.data() + 12), 17);
  for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>(ihdr_crc >> shift);
  head += std::string("\0\0\0\0IDAT", 8);
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "fopen");
  std::fwrite(head.data(), 1, head.size(), f);
  std::mt19937_64 rng(seed);
  std::string chunk(1 << 20, '\0');
  size_t left = size - kPngFrame;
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
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  check(fd >= 0, "open");
  close_png(fd, size - kPngFrame);
  ::close(fd);
}

// Makes the file's content new: the last eight bytes of its picture data become the counter.
// With `grow` the file also becomes one byte longer, so that no stored file has its size, as for
// nearly every file a person adds; without it the size stays one the library already holds
// once the first run is in.
void make_new(const fs::path& path, uint64_t counter, bool grow = true) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  check(fd >= 0, "open");
  const off_t size = ::lseek(fd, 0, SEEK_END) + (grow ? 1 : 0);
  const size_t data_len = static_cast<size_t>(size) - kPngFrame;
  check(::pwrite(fd, &counter, sizeof counter, kIdatData + data_len - 8) == 8, "pwrite");
  close_png(fd, data_len);
  ::close(fd);
}

void fsync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(fd >= 0, "open folder");
  check(::fsync(fd) == 0, "fsync folder");
  ::close(fd);
}

// The bare work: hash and copy in one pass of 1 MB reads, flush, rename, flush the folder.
void bare_store(const fs::path& src, const fs::path& dir) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  check(in >= 0, "open source");
  const fs::path part = dir / (new_uuid() + ".part");
  const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  check(out >= 0, "open part");
  Sha256 hash;
  static std::string buf(1 << 20, '\0');
  while (true) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    check(n >= 0, "read");
    if (n == 0) break;
    hash.update(buf.data(), static_cast<size_t>(n));
    check(::write(out, buf.data(), static_cast<size_t>(n)) == n, "write");
  }
  check(::fsync(out) == 0, "fsync");
  ::close(out);
  ::close(in);
  check(::rename(part.c_str(), (dir / (hash.hex() + ".png")).c_str()) == 0, "rename");
  fsync_folder(dir);
}

// The bare work of a large file: one thread copies in the kernel and flushes while this one
// hashes, both reading by offset, then the rename and the folder's flush.
void bare_store_two_threads(const fs::path& src, const fs::path& dir) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  check(in >= 0, "open source");
  struct stat st {};
  check(::fstat(in, &st) == 0, "fstat");
  const fs::path part = dir / (new_uuid() + ".part");
  const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  check(out >= 0, "open part");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  bool copied = false;
  std::thread copier([&] {
    auto n = copy_fd(in, out, size, uint64_t{0});
    copied = n.ok() && *n == size && ::fsync(out) == 0;
  });
  Sha256 hash;
  static std::string buf(256 << 10, '\0');
  for (uint64_t at = 0;;) {
    const ssize_t n = ::pread(in, buf.data(), buf.size(), static_cast<off_t>(at));
    check(n >= 0, "pread");
    if (n == 0) break;
    hash.update(buf.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  copier.join();
  check(copied, "copy");
  ::close(out);
  ::close(in);
  check(::rename(part.c_str(), (dir / (hash.hex() + ".png")).c_str()) == 0, "rename");
  fsync_folder(dir);
}

// The bare work the ingest of a file of this size does.
void bare_store_for(const fs::path& src, const fs::path& dir, size_t bytes) {
  if (bytes >= 8 * 1000 * 1000) bare_store_two_threads(src, dir);
  else bare_store(src, dir);
}

// `rows` meme rows committed in one transaction, as a new meme's insert is (one row), or a
// drop's (a row a file).
void one_commit(Db& db, uint64_t n, int rows = 1) {
  auto lock = db.lock();
  auto tx = Transaction::begin(db);
  if (!tx.ok()) std::abort();
  for (int i = 0; i < rows; ++i) {
    NewMemeRow row;
    row.id = new_uuid();
    row.file = {.sha256 = sha256_hex(row.id), .kind = MemeKind::Image, .mime = "image/png",
        .ext = "png", .bytes = static_cast<int64_t>(n)};
    row.created_at = now_ms();
    if (!insert_meme_row(db, row).ok()) std::abort();
  }
  if (!tx->commit().ok()) std::abort();
}

void empty_folder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
}

uint64_t folder_bytes(const fs::path& dir) {
  uint64_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  bench::ScratchDir scratch;
  bench::BenchLibrary lib;
  // The 256 folders of stored files, as a library of more than a few thousand memes has them
  // all: the bare work writes into a folder that exists, and so does the ingest.
  for (int i = 0; i < 256; ++i) {
    char name[3];
    std::snprintf(name, sizeof name, "%02x", i);
    fs::create_directories(lib.state().media_dir / name);
  }
  struct Size {
    const char* label;
    size_t bytes;
    int runs;
  };
  const Size sizes[] = {{"50 KB", 50 * 1000, 151}, {"2 MB", 2 * 1000 * 1000, 41}, {"200 MB", 200 * 1000 * 1000, 7}};
  uint64_t counter = 1;
  for (const Size& s : sizes) {
    if (quick && s.bytes > 100 * 1000 * 1000) continue;
    const fs::path src = scratch.path() / ("src-" + std::to_string(s.bytes) + ".png");
    make_file(src, s.bytes, counter);
    const fs::path bare_dir = scratch.path() / "bare" / "ab";
    empty_folder(bare_dir);
    std::string failure;
    const bench::Side ingest{[&] {
                               auto r = ingest_media_file(lib.db(), lib.state().media_dir, src, {});
                               if (!r.ok()) failure = r.error();
                             },
                             [&] { make_new(src, counter++); }};
    const bench::Side bare{[&] { bare_store_for(src, bare_dir, s.bytes); }, [&] { make_new(src, counter++); }};
    const auto c = bench::alternate(s.runs, ingest, bare);
    empty_folder(bare_dir);
    if (!failure.empty()) std::fprintf(stderr, "ingest failed: %s\n", failure.c_str());
    bench::report(std::string("ingest of a new ") + s.label + " file", c,
                  s.bytes >= 8 * 1000 * 1000 ? "hash and (on a second thread) copy + fsync, rename in process"
                                             : "hash + copy in one pass, fsync, rename in process",
                  // A small file's ingest is mostly its commit, which the bare work leaves out:
                  // its goal is against the floor below.
                  s.bytes >= 8 * 1000 * 1000 ? bench::Goal::speed_at_least(0.8) : bench::Goal::none());

    // A large new file whose size some stored file already has: it is hashed before it is
    // copied (it may be that file), so it is read twice where the bare work reads it once.
    if (s.bytes >= 8 * 1000 * 1000) {
      const auto same_size = bench::alternate(
          s.runs, {ingest.run, [&] { make_new(src, counter++, false); }},
          {bare.run, [&] { make_new(src, counter++, false); }});
      empty_folder(bare_dir);
      bench::report(std::string("ingest of a new ") + s.label + " file of a size the library holds",
                    same_size, "hash + copy + fsync + rename in process", bench::Goal::none());
    }

    // The floor: the bare work and the one commit a new meme needs, back to back (where the
    // commit weighs: the small files).
    if (s.bytes < 8 * 1000 * 1000) {
    const auto floor = bench::alternate(
        s.runs, ingest,
        {[&] {
           bare_store(src, bare_dir);
           one_commit(lib.db(), counter);
         },
         [&] { make_new(src, counter++); }});
    empty_folder(bare_dir);
    bench::report(std::string("ingest of a new ") + s.label + " file", floor,
                  "the same bare work + one database commit",
                  s.bytes <= 100 * 1000 ? bench::Goal::time_at_most(1.15) : bench::Goal::none());
    }

    // A duplicate: the same bytes again; nothing may be written.
    make_new(src, counter++);
    if (auto r = ingest_media_file(lib.db(), lib.state().media_dir, src, {}); !r.ok()) std::abort();
    const uint64_t before = folder_bytes(lib.state().media_dir);
    const auto dup = bench::alternate(
        s.runs, {[&] { (void)ingest_media_file(lib.db(), lib.state().media_dir, src, {}); }},
        {[&] { bare_store(src, bare_dir); }});
    empty_folder(bare_dir);
    const uint64_t after = folder_bytes(lib.state().media_dir);
    bench::report(std::string("duplicate ingest of ") + s.label, dup, "hash + copy + fsync + rename in process");
    std::printf("  bytes written by the duplicate ingests: %s\n",
                after == before ? "0 (as required)" : std::to_string(after - before).c_str());
    fs::remove(src);
  }

  // A drop (or a paste) of many new files: one batch, against the bare work of each file and
  // one commit of all their rows; and the same files ingested one by one, a commit each.
  {
    constexpr int kFiles = 50;
    constexpr size_t kBytes = 50 * 1000;
    std::vector<IngestFile> batch;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path src = scratch.path() / ("drop-" + std::to_string(i) + ".png");
      make_file(src, kBytes, counter++);
      batch.push_back({src, {}});
    }
    const fs::path bare_dir = scratch.path() / "bare" / "ab";
    empty_folder(bare_dir);
    std::string failure;
    const auto renew = [&] {
      for (const IngestFile& f : batch) make_new(f.file, counter++);
    };
    const bench::Side bare{[&] {
                             for (const IngestFile& f : batch) bare_store(f.file, bare_dir);
                             one_commit(lib.db(), counter, kFiles);
                           },
                           renew};
    constexpr int kDropRounds = 31;
    const auto drop = bench::alternate(
        kDropRounds,
        {[&] {
           for (auto& r : ingest_media_files(lib.db(), lib.state().media_dir, batch))
             if (!r.ok()) failure = r.error();
         },
         renew},
        bare);
    const std::string label = "a drop of " + std::to_string(kFiles) + " new 50 KB files";
    empty_folder(bare_dir);
    bench::report(label + " in one batch", drop, "the bare work of each + one commit for all",
                  bench::Goal::speed_at_least(0.8));
    const auto one_by_one = bench::alternate(
        kDropRounds,
        {[&] {
           for (const IngestFile& f : batch)
             if (auto r = ingest_media_file(lib.db(), lib.state().media_dir, f.file, f.options); !r.ok())
               failure = r.error();
         },
         renew},
        bare);
    empty_folder(bare_dir);
    bench::report(label + ", one ingest a file", one_by_one, "the bare work of each + one commit for all");
    if (!failure.empty()) std::fprintf(stderr, "ingest failed: %s\n", failure.c_str());
  }
  return 0;
}
