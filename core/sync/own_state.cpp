// library_state and library_restart.
#include "sync/own_state.h"

#include <charconv>

#include "store/settings.h"
#include "sync/own_apply.h"
#include "sync/own_outbox.h"

namespace quip::sync {

// Reports how far own-library sync has come and can start it over. read_library_state pairs the
// pending count from the outbox with the stored cursor, which parse_cursor_text turns from text
// into a number; restart_library_sync writes that same setting back to zero after marking
// everything for upload.
int64_t parse_cursor_text(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == '"') ++begin;
  while (end > begin && text[end - 1] == '"') --end;
  std::string_view rest = text.substr(begin, end - begin);
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return 0;
  for (char c : rest)
    if (c < '0' || c > '9') return 0;
  // Read the magnitude as unsigned so that the smallest signed value is exact.
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
  if (ec != std::errc() || ptr != rest.data() + rest.size()) return 0;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (!negative) return magnitude > kMaxPositive ? 0 : static_cast<int64_t>(magnitude);
  if (magnitude > kMaxPositive + 1) return 0;
  // Handled apart because 9223372036854775808 does not fit in int64_t and so cannot be cast first
  // and negated after.
  if (magnitude == kMaxPositive + 1) return INT64_MIN;
  return -static_cast<int64_t>(magnitude);
}

Result<LibraryState> read_library_state(AppState& state) {
  Db& db = *state.db;
  auto lock = db.lock();
  LibraryState out;
  QUIP_TRY(out.pending, count_pending_memes(db));
  QUIP_TRY(auto text, get_setting(db, kLibraryCursorKey));
  // An unset cursor and an unreadable one both give 0.
  out.cursor = text ? parse_cursor_text(*text) : 0;
  return out;
}

Json library_state_to_json(const LibraryState& value) {
  Json out = Json::object();
  out["cursor"] = value.cursor;
  out["pending"] = value.pending;
  return out;
}

Status restart_library_sync(AppState& state) {
  Db& db = *state.db;
  auto lock = db.lock();
  // Adding one, rather than setting 1, also defeats a batch still on its way: a meme sent with
  // seen 1 now stands at 2, so its late acknowledgement does not clear it.
  QUIP_CHECK(db.exec("UPDATE memes SET lib_dirty = lib_dirty + 1 WHERE owner_id IS NULL;"
                     "UPDATE binders SET lib_dirty = lib_dirty + 1 WHERE shared = 0;"
                     "DELETE FROM lib_removals;"));
  return put_setting(db, kLibraryCursorKey, "0");
}

}  // namespace quip::sync
