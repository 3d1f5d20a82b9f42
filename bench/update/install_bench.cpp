// Verifying and unpacking a release against a plain read and SHA-256 of the same archive in the
// same run. The release is generated: a program and files of random (incompressible) bytes,
// zipped Stored, signed with a key made by minisign. Prints both times and the ratio (ours over
// the baseline; the goal is at most 3).
//
//   bench_update_install [megabytes]   (default 60)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "update/install.h"
#include "update/minisign.h"
#include "util/sha256.h"
#include "support/timing.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

template <class F>
void read_chunks(const fs::path& p, F&& on_chunk) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    on_chunk(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const long mb = argc > 1 ? std::atol(argv[1]) : 60;
  if (!fs::exists("/usr/bin/minisign") || !fs::exists("/usr/bin/zip")) {
    std::printf("skipped: minisign and zip are needed\n");
    return 0;
  }
  fs::path root = fs::temp_directory_path() / ("quip-update-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "src/lib");
  std::mt19937_64 rng(7);
  std::string buf(1 << 20, '\0');
  for (long i = 0; i < mb; ++i) {
    for (size_t j = 0; j < buf.size(); j += 8) {
      uint64_t v = rng();
      std::memcpy(buf.data() + j, &v, 8);
    }
    std::ofstream(root / "src/lib" / ("part" + std::to_string(i) + ".bin"), std::ios::binary) << buf;
  }
  std::ofstream(root / "src/quipstack", std::ios::binary) << "#!/bin/sh\n";
  fs::permissions(root / "src/quipstack", fs::perms::owner_all);
  const fs::path zip = root / "release.zip";
  run("cd '" + (root / "src").string() + "' && zip -q -r -0 '" + zip.string() + "' .");
  run("minisign -G -f -W -p '" + (root / "k.pub").string() + "' -s '" + (root / "k.key").string() + "' >/dev/null 2>&1");
  run("minisign -S -s '" + (root / "k.key").string() + "' -m '" + zip.string() + "' -t 'version:9.9.9' >/dev/null 2>&1");
  auto key = quip::update::parse_public_key(read_all(root / "k.pub"));
  auto sig = quip::update::parse_signature(read_all(zip.string() + ".minisig"));
  if (!key.ok() || !sig.ok()) return 1;

  // Verify and unpack against a read with SHA-256 of the same archive, alternating.
  const auto c = quip::bench::alternate(
      3,
      {[&] {
         quip::update::Verifier v(*key, *sig);
         read_chunks(zip, [&](std::string_view c) { v.update(c); });
         if (!v.finish().ok()) std::exit(1);
         if (!quip::update::unpack_release(zip, root / "out").ok()) std::exit(1);
       },
       [&] { fs::remove_all(root / "out"); }},
      {[&] {
        quip::Sha256 h;
        read_chunks(zip, [&](std::string_view c) { h.update(c); });
        volatile size_t n = h.hex().size();
        (void)n;
      }});
  quip::bench::report("verify + unpack a release of " + std::to_string(mb) + " MB", c, "read + SHA-256 of it",
                      quip::bench::Goal::time_at_most(3));
  fs::remove_all(root);
  return 0;
}
