// Readers of the small row shapes that other modules select themselves (sync outboxes, the
// import of the earlier application's library). Each steps through the rows of a prepared,
// bound statement with the strict column typing of the meme reader; the first failing row ends
// the collection with its error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.h"
#include "util/result.h"

namespace quip {

// Column 0 of each row as text.
Result<std::vector<std::string>> collect_text_column(Stmt& st);
// Columns 0 and 1 as a pair of texts (binder_id, meme_id and the like).
Result<std::vector<std::pair<std::string, std::string>>> collect_member_pairs(Stmt& st);
// id (text, column 0) and lib_dirty (integer, column 1).
Result<std::vector<std::pair<std::string, int64_t>>> collect_dirty_meme_rows(Stmt& st);

// One own binder waiting to be pushed.
struct LibraryBinderRow {
  std::string id;
  std::string name;
  std::string emoji;
  int64_t position = 0;
  int64_t created_at = 0;
  int64_t lib_dirty = 0;
};
// id, name, emoji, position, created_at, lib_dirty.
Result<std::vector<LibraryBinderRow>> collect_dirty_binder_rows(Stmt& st);

// Rows of the earlier application's library, read for its import.
struct OldMemeRow {
  std::string id;
  std::string sha256;
  std::optional<std::string> template_;
  std::string ext;
  std::optional<std::string> thumb;
};
struct OldTagRow {
  std::string meme_id;
  std::string tag;
};
struct OldBinderRow {
  std::string id;
  std::string name;
  std::string emoji;
  int64_t created_at = 0;
};
struct OldMemberRow {
  std::string meme_id;
  int64_t added_at = 0;
};
struct OldProjectRow {
  std::string id;
  std::string name;
  std::string doc;
  std::optional<std::string> thumb;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};
// Columns: id, sha256, template, ext, thumb.
Result<std::vector<OldMemeRow>> read_old_meme_rows(Stmt& st);
// Columns: meme_id, tag.
Result<std::vector<OldTagRow>> read_old_tag_rows(Stmt& st);
// Columns: id, name, emoji, created_at.
Result<std::vector<OldBinderRow>> read_old_binder_rows(Stmt& st);
// Columns: meme_id, added_at.
Result<std::vector<OldMemberRow>> read_old_member_rows(Stmt& st);
// Columns: id, name, doc, thumb, created_at, updated_at.
Result<std::vector<OldProjectRow>> read_old_project_rows(Stmt& st);

}  // namespace quip
