// Test-only: the machine's own yt-dlp and FFmpeg (Debian's packages) would count as present
// video tools. Every test of this program runs with a PATH whose folders hold links to the
// system's programs except those, so "missing" means missing; tests of the PATH rule set their
// own PATH. Where the left-out programs were is kept for the tests of the real ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "system_tools.h"

namespace quip::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLeftOut[] = {"yt-dlp", "ffmpeg", "ffprobe"};

std::map<std::string, fs::path, std::less<>>& found() {
  static std::map<std::string, fs::path, std::less<>> tools;
  return tools;
}

// The first executable of each left-out name on `path` (':' between folders), as a shell finds it.
void record_system_tools(const std::string& path) {
  std::istringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    for (std::string_view name : kLeftOut) {
      const fs::path candidate = fs::path(folder) / name;
      if (!found().contains(name) && ::access(candidate.c_str(), X_OK) == 0) found().emplace(name, candidate);
    }
  }
}

class WithoutSystemVideoTools : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    record_system_tools(path ? path : "/usr/local/bin:/usr/bin:/bin");
    const char* tmp = std::getenv("TMPDIR");
    dir_ = fs::path(tmp && *tmp ? tmp : "/tmp") / ("quip-path-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(dir_, ec);
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut)) continue;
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

std::optional<fs::path> system_tool(std::string_view name) {
  const auto it = found().find(name);
  if (it == found().end()) return std::nullopt;
  return it->second;
}

}  // namespace quip::test
