// ASCII rules for protocol text (header names, cookie names, tokens), where Unicode case
// folding would be wrong: case-blind comparison of the 26 letters only, and lower-case hex.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quip {

// True when `a` and `b` are equal once A-Z are taken as a-z; every other byte must match.
bool ascii_iequals(std::string_view a, std::string_view b);

// Two lower-case hexadecimal digits a byte, in order.
std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace quip
