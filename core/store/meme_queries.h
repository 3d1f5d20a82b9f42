// Queries on the rows of `memes` and `tags`: reading memes as records, inserting, patching,
// tagging, counting uses, pointing a meme at a new file, thumbnails, deleting, and whether a
// stored file is still needed. Each takes the connection with its lock held by the caller and
// opens no transaction of its own: a failure part-way leaves earlier statements done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/meme_file.h"
#include "store/records.h"
#include "util/result.h"

namespace quip {

// A new row as insert_meme_row takes it.
struct NewMemeRow {
  std::string id;
  MemeFile file;
  std::string title;
  std::string slug;
  std::optional<std::string> source_url;
  std::optional<std::string> template_;
  std::optional<std::string> parent_id;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_name;
  int64_t created_at = 0;  // also updated_at
};

// The name parts of a stored file.
struct StoredFile {
  std::string sha256;
  std::string ext;
};

// Every meme, newest first (memes of the same time in the order they were stored, latest first),
// with tags (ascending by bytes) and binder ids (ascending by bytes).
Result<std::vector<Meme>> load_memes(Db& db, const std::filesystem::path& media_dir);
// The same memes in the same order, handed to `block` `block_memes` at a time as they are read
// (the block is the callee's to change; a failure it returns ends the read with it): the first
// memes of a large library can go on their way while the rest is read, and no more than a
// block of records is held at once. The caller reads in one transaction (a snapshot's), as the
// ids are read before the memes.
Status load_memes_in_blocks(Db& db, const std::filesystem::path& media_dir, size_t block_memes,
                            const std::function<Status(std::vector<Meme>&)>& block);

// Some memes as load_memes has them, for a page that holds the rest: each present meme in the
// list's order, with the id of the meme that follows it in the whole list (nullopt for the
// last), and the ids that no row has any more.
struct MemesChanged {
  std::vector<Meme> memes;
  std::vector<std::optional<std::string>> next;  // one a meme of `memes`
  std::vector<std::string> removed;
};
Result<MemesChanged> load_memes_by_id(Db& db, const std::filesystem::path& media_dir,
                                      const std::vector<std::string>& ids);
// The first `n` memes of load_memes's list, as it has them, and how many memes there are in
// all: what a window shows first while the rest of a large library is still being read.
struct FirstMemes {
  std::vector<Meme> memes;
  int64_t total = 0;
};
Result<FirstMemes> load_first_memes(Db& db, const std::filesystem::path& media_dir, int64_t n);
// One meme, or nullopt when no row has that id.
Result<std::optional<Meme>> load_meme(Db& db, const std::filesystem::path& media_dir,
                                      std::string_view id);
Status insert_meme_row(Db& db, const NewMemeRow& row);
// One UPDATE per present field, then updated_at; dirty = 1 when mark_dirty and the patch
// carried title, slug, template or tags.
Status patch_meme(Db& db, std::string_view id, const MemePatch& patch, bool mark_dirty);
// Replaces the meme's tags with the normalised, non-empty, distinct forms of `tags`.
Status set_tags(Db& db, std::string_view meme_id, const std::vector<std::string>& tags);
Status mark_meme_used(Db& db, std::string_view id);
// Sets the address the meme was saved from (the page of a saved link rather than its media).
Status set_meme_source(Db& db, std::string_view id, std::string_view source_url);
// The old file's name parts, or nullopt when no row has that id.
Result<std::optional<StoredFile>> replace_meme_media(Db& db, std::string_view id,
                                                     const MemeFile& media, bool mark_dirty);
Status set_meme_thumb(Db& db, std::string_view id, std::string_view thumb_path);
// Deletes the meme (its projects, tags and memberships go with it; removals from shared
// binders are queued). Gives the old file when nothing needs it any more.
Result<std::optional<StoredFile>> delete_meme_row(Db& db, std::string_view id);
// The same deletion without the reference check: gives the old file whenever the row existed.
// For callers that delete many memes and check the files together afterwards (one pass over
// the project documents for the whole batch, not one per meme).
Result<std::optional<StoredFile>> delete_meme_row_unchecked(Db& db, std::string_view id);
// True when no meme has this digest and no project's doc or saved_doc mentions it.
Result<bool> blob_unreferenced(Db& db, std::string_view sha256);

// Still pictures (kind image or sticker) larger than the web view decodes (beyond either
// limit) that have no thumbnail: the memes the core makes thumbnails for. A partial index holds
// exactly these rows, so finding them reads no other meme.
inline constexpr int64_t kWebViewMaxPixels = 64'000'000;
inline constexpr int64_t kWebViewMaxSide = 16'384;
struct LargePicture {
  std::string id, sha256, ext;
  int64_t width = 0, height = 0;
};
Result<std::vector<LargePicture>> large_pictures_without_thumb(Db& db);
// The rows that index holds, as an SQL condition on `memes` (the index and the query share it).
const std::string& large_picture_condition();

// ---- Project rows ----
// Every project for the Studio home, most recently updated first.
Result<std::vector<ProjectSummary>> load_project_summaries(Db& db);

}  // namespace quip
