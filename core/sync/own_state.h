// Own-library sync state: where the change feed resumes and how many own memes wait for
// upload, and starting own-library sync over.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/app_state.h"
#include "store/json.h"
#include "util/result.h"

namespace quip::sync {

struct LibraryState {
  int64_t cursor = 0;
  int64_t pending = 0;
};

// The stored cursor text read leniently: quotation marks stripped from both ends, then an
// optional sign and one or more ASCII digits in the signed 64-bit range; anything else is 0.
int64_t parse_cursor_text(std::string_view text);

// Takes the lock for the whole read.
Result<LibraryState> read_library_state(AppState& state);
Json library_state_to_json(const LibraryState& value);

// Raises every own meme's and private binder's mark by one, empties lib_removals and sets the
// cursor to "0". Each statement commits by itself; the cursor is reset only when all went.
Status restart_library_sync(AppState& state);

}  // namespace quip::sync
