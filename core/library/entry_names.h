// The safe relative form of an archive entry's name: an entry may only ever land inside the
// folder it is unpacked into.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quip::library {

// The name as a relative `/`-separated path, `/` and `\` both read as separators, "." parts
// dropped and ".." parts resolved against the parts before them. Nothing (the entry is to be
// skipped) for a name holding NUL, starting with a root, a drive or a network prefix, or
// climbing above its start at any point, and for a name that comes to nothing.
std::optional<std::string> safe_entry_name(std::string_view raw);

}  // namespace quip::library
