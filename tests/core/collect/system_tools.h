// Test-only: the machine's own yt-dlp, ffmpeg and ffprobe. Every test of this program runs with a
// PATH that leaves them out (system_tools_path.cpp), so that "missing" means missing; the tests
// of the real programs ask here for where they were on the PATH the program started with.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quip::test {

// The program `name` as found on the starting PATH, or nothing when it is not installed.
std::optional<std::filesystem::path> system_tool(std::string_view name);

}  // namespace quip::test
