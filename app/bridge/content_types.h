// Content types by file extension, for the front end's files and the asset scope.
#pragma once

#include <filesystem>
#include <string>

namespace quip::app {
std::string content_type_for(const std::filesystem::path& file);
}
