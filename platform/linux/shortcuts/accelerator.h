// The settings' shortcut syntax ("CommandOrControl+Shift+Space"): modifier names first, then
// exactly one key, joined by "+". Names are matched without regard to case. Parsing gives the
// modifiers and the X keysym of the key; errors are sentences shown after the shortcut text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quip::shell {

enum Modifier : unsigned {
  kModCtrl = 1,
  kModShift = 2,
  kModAlt = 4,
  kModSuper = 8,
};

struct Accelerator {
  unsigned modifiers = 0;  // Modifier bits
  uint32_t keysym = 0;     // X keysym of the main key (letters in lower case)
  bool operator==(const Accelerator&) const = default;
};

Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace quip::shell
