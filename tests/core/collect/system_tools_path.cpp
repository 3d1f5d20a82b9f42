// Test-only: the machine's own yt-dlp and FFmpeg (Debian's packages) would count as present
// video tools. Every test of this program runs with a PATH whose folders hold links to the
// system's programs except those, so "missing" means missing; tests of the PATH rule set their
// own PATH.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class WithoutSystemVideoTools : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = fs::path(tmp && *tmp ? tmp : "/tmp") / ("quip-path-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(dir_, ec);
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "yt-dlp" || name == "ffmpeg" || name == "ffprobe") continue;
        fs::create_symlink(entry.path(), dir_ / name, ec);  // the first folder's program wins
      }
    }
    ::setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new WithoutSystemVideoTools);

}  // namespace
