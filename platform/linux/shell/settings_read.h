// Reading the shell's settings from the library's settings table with their fallbacks: a
// missing row, a failed read, a value that is not JSON or of another JSON type all give the
// default.
#pragma once

#include <string>
#include <string_view>

#include "store/db.h"

namespace quip::shell {

// The stored JSON string of `key`, or `fallback`. Takes and releases the database lock.
std::string read_setting_or(Db& db, std::string_view key, std::string_view fallback);

// `triggerEnabled`: off only when stored as the JSON boolean false.
bool read_trigger_enabled(Db& db);

}  // namespace quip::shell
