/*
 * Makes a uniquely named folder and removes its whole tree on destruction, ignoring errors there
 * because a destructor must not throw.
 */
#include "support/scratch.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quip::bench {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("QUIPSTACK_BENCH_DIR");
  std::string tmpl = ((base && *base) ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
                     "quip-bench-XXXXXX";
  // mkdtemp writes the final name over the X's in tmpl.
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quip::bench
