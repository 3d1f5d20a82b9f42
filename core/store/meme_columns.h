// The meme list in columns, the form in which `bootstrap` hands a whole library to the page:
// one array per field instead of one object per meme, recurring values written once, fields at
// their default written only where they differ, and each file's path only where it is not the
// usual one under the media folder. The page reads it back into the same records that
// `write_memes_json` writes (ui/src/bridge/meme_columns.ts describes the form key by key).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace quip {

// The list's columns appended to `out` as one JSON object. `media_dir_text` is the media folder
// exactly as the answer carries it beside the list: a path is left out only where it equals
// that text, a '/', the digest's first two characters, '/', the digest, '.' and the extension.
// `out` is first grown to hold the list and `room_after` bytes more, as append_memes_json does.
void append_meme_columns(std::string& out, const std::vector<Meme>& memes,
                         std::string_view media_dir_text, size_t room_after = 0);

}  // namespace quip
