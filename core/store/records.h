// The records in which the library hands memes, binders and Studio projects to the rest of
// the system, filled from database rows (strict column typing) and written as JSON objects
// with every key present, in a fixed order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/json.h"
#include "store/meme_file.h"
#include "util/result.h"

namespace quip {

// The 25 meme columns, in the order every meme reader selects them.
inline constexpr const char* kMemeColumns =
    "id, sha256, kind, mime, ext, bytes, width, height, title, slug, source_url, template, "
    "parent_id, favorite, use_count, last_used_at, owner_id, owner_name, thumb, dirty, "
    "created_at, updated_at, found_text, suggestion, described_at";

struct Meme {
  std::string id;
  MemeFile file;
  std::string title;
  std::string slug;
  std::optional<std::string> source_url;
  std::optional<std::string> template_;  // column `template`: MemeTemplate JSON text
  std::optional<std::string> parent_id;
  bool favorite = false;
  int64_t use_count = 0;
  std::optional<int64_t> last_used_at;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_name;
  std::optional<std::string> thumb;
  bool dirty = false;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<std::string> found_text;
  std::optional<std::string> suggestion;
  std::optional<int64_t> described_at;
  std::vector<std::string> tags;     // ascending by bytes
  std::vector<std::string> binders;  // in the order the database gives
  std::string path;                  // media_path(media_dir, file.sha256, file.ext)
};

struct Binder {
  std::string id;
  std::string name;
  std::string emoji;
  bool shared = false;
  std::optional<std::string> owner_id;
  std::optional<std::string> invite_code;
  Json members = Json::array();  // the column's text read as JSON; broken text reads as []
  int64_t cursor = 0;
  int64_t position = 0;
  int64_t created_at = 0;
  int64_t count = 0;
};

struct ProjectSummary {
  std::string id;
  std::string name;
  std::optional<std::string> thumb;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<std::string> meme_id;
  bool unsaved = false;
};

// A field of three states: absent (no change), null (clear the column), or a value.
template <class T>
using Tristate = std::optional<std::optional<T>>;

// The editable fields of a meme; absent fields change nothing.
struct MemePatch {
  std::optional<std::string> title;
  std::optional<std::string> slug;
  std::optional<bool> favorite;
  Tristate<std::string> template_;
  std::optional<std::vector<std::string>> tags;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<MemeKind> kind;  // applied only between image and sticker
  std::optional<std::string> found_text;
  Tristate<std::string> suggestion;
};

// A binder as the front end writes it.
struct BinderUpsert {
  std::string id;
  std::string name;
  std::string emoji;
  bool shared = false;
  std::optional<std::string> owner_id;
  std::optional<std::string> invite_code;
  std::optional<Json> members;  // null counts as absent
};

// ---- Row readers (the current row of a statement, columns in statement order) ----

// A row of kMemeColumns; tags and binders are left empty, path is made from sha256 and ext.
Result<Meme> map_meme_row(const Stmt& row, const std::filesystem::path& media_dir);
// A row of the columns of load_binders (the last one the membership count).
Result<Binder> map_binder_row(const Stmt& row);
// A row of "id, name, thumb, created_at, updated_at, meme_id, unsaved".
Result<ProjectSummary> map_project_row(const Stmt& row);

// ---- JSON forms (every key present, in record order; absent optionals as null) ----

Json meme_to_json(const Meme& meme);
Json memes_to_json(const std::vector<Meme>& memes);
Json binder_to_json(const Binder& binder);
Json project_summary_to_json(const ProjectSummary& project);

// The same forms as compact JSON text, written directly (the fast path for large lists).
std::string write_meme_json(const Meme& meme);
std::string write_memes_json(const std::vector<Meme>& memes);
// The list's text appended to `out`, which is first grown to hold it and `room_after` bytes more:
// an answer that carries the list among other fields is written in one buffer, not copied from
// a second.
void append_memes_json(std::string& out, const std::vector<Meme>& memes, size_t room_after = 0);
std::string write_binders_json(const std::vector<Binder>& binders);
std::string write_project_summaries_json(const std::vector<ProjectSummary>& projects);

}  // namespace quip
