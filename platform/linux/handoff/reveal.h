// Showing a file in the file manager: org.freedesktop.FileManager1.ShowItems on the session
// bus (the file selected in its folder), falling back to opening the folder with the default
// handler when no file manager answers.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace quip::linux_handoff {

quip::Status reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace quip::linux_handoff
