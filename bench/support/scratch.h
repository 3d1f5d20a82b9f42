// A benchmark's scratch folder, made fresh under $QUIPSTACK_BENCH_DIR (default: the system's
// temporary folder) and removed with everything in it when the object goes.
#pragma once

#include <filesystem>

namespace quip::bench {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quip::bench
