// Random identifiers: version-4 UUIDs as hyphenated lower-case text.
#pragma once
#include <string>

namespace quip {
std::string new_uuid();
}
