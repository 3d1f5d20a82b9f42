// The meme list in columns, the form in which `bootstrap` hands a whole library to the page:
// one array per field instead of one object per meme, recurring values written once, fields at
// their default written only where they differ, and each file's path only where it is not the
// usual one under the media folder. The page reads it back into the same records that
// `write_memes_json` writes (ui/src/bridge/meme_columns.ts describes the form key by key).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace quip {

// The list's columns appended to `out` as one JSON object. `media_dir_text` is the media folder
// exactly as the answer carries it beside the list: a path is left out only where it equals
// that text, a '/', the digest's first two characters, '/', the digest, '.' and the extension.
// `out` is first grown to hold the list and `room_after` bytes more, as append_memes_json does.
void append_meme_columns(std::string& out, std::span<const Meme> memes,
                         std::string_view media_dir_text, size_t room_after = 0);

// How many memes a block of a whole library's list holds: its columns are a few megabytes of
// text, which the page parses and reads in a few milliseconds between drawing and input.
inline constexpr size_t kColumnBlockMemes = 5000;

// The list as `{"mediaDir":...,"blocks":[...]}`, the columns of each `block_memes` memes in turn
// (as append_meme_columns writes them), each block on a line of its own: a newline before each
// block and before the closing `]`, and nowhere else (the JSON text escapes those inside its
// strings). The page can so parse each block as soon as its line has come, before the rest, and
// read it into records under the media folder named before the blocks (the same text the
// answer carries beside the list).
void append_meme_column_blocks(std::string& out, std::span<const Meme> memes, std::string_view media_dir_text,
                               size_t block_memes = kColumnBlockMemes, size_t room_after = 0);

// The same list written a block at a time, as its blocks are read: `column_blocks_head`, then
// each block's line (append_column_block, `first` for the first), then kColumnBlocksEnd.
std::string column_blocks_head(std::string_view media_dir_text);
void append_column_block(std::string& out, std::span<const Meme> block, std::string_view media_dir_text, bool first);
inline constexpr std::string_view kColumnBlocksEnd = "\n]}";

}  // namespace quip
