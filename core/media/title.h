// A title suggested by a file name, path or link ("IMG_1234.JPG?x=1" -> "IMG 1234").
#pragma once

#include <string>
#include <string_view>

namespace quip {
std::string title_from_name(std::string_view name);
}  // namespace quip
