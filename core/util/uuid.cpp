/*
 * Makes random UUID text through libuuid.
 */
#include "util/uuid.h"

#include <uuid/uuid.h>

namespace quip {
std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters plus the NUL libuuid writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}
}  // namespace quip
