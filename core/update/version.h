// Dotted release versions ("0.1.15"): parsing and order. Anything that is not dotted decimal
// numbers is no version, and is never newer than anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quip::update {

// The parts of "1.2.3" (a leading "v" allowed), or nothing for any other text.
std::optional<std::vector<uint32_t>> parse_version(std::string_view text);

// True when `candidate` is a version later than `running` (missing parts count as 0, so
// "1.2" and "1.2.0" are equal).
bool is_newer(std::string_view candidate, std::string_view running);

}  // namespace quip::update
