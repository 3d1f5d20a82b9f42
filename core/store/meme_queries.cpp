// Meme and tag queries. Plain statements on the caller's locked connection, no transactions of
// their own; every statement text is a cache key, so each is prepared once per connection.
#include "store/meme_queries.h"

#include <algorithm>

#include "store/meme_attach.h"
#include "store/rows.h"
#include "store/text_forms.h"
#include "util/clock.h"
#include "util/text.h"

namespace quip {

namespace {

// The list's order, newest first (memes of one time latest stored first): every read of the
// whole list or its first memes walks it, and the block read's ids and memes must agree on it.
constexpr const char* kListOrder = " ORDER BY created_at DESC, rowid DESC";

const std::string& select_all_memes_sql() {
  static const std::string sql = std::string("SELECT ") + kMemeColumns + " FROM memes" + kListOrder;
  return sql;
}

// A read in blocks whose list changed between its reads of ids and of memes.
constexpr const char* kLibraryChangedWhileRead = "The library changed while it was being read; please try again.";

// The statements that hand tags and memberships to loaded memes: the whole table's, or only
// the rows of the memes in temp.wanted_memes. Both give each meme's values in the same order.
constexpr const char* kAllTags = "SELECT meme_id, tag FROM tags ORDER BY meme_id, tag";
constexpr const char* kAllMemberships =
    "SELECT meme_id, binder_id FROM binder_memes ORDER BY binder_id, meme_id";
constexpr const char* kWantedTags =
    "SELECT meme_id, tag FROM tags WHERE meme_id IN (SELECT id FROM temp.wanted_memes) "
    "ORDER BY meme_id, tag";
constexpr const char* kWantedMemberships =
    "SELECT meme_id, binder_id FROM binder_memes WHERE meme_id IN (SELECT id FROM temp.wanted_memes) "
    "ORDER BY binder_id, meme_id";

// Collects each row (meme id, value) of `sql`.
Status gather_rows(Db& db, MemeAttacher& attacher, const char* sql) {
  QUIP_TRY(Stmt st, db.prepare(sql));
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    QUIP_TRY(std::string_view meme_id, st.text_view(0));
    QUIP_TRY(std::string_view value, st.text_view(1));
    attacher.add(meme_id, value);
  }
  return ok_status();
}

// Hands each row (meme id, value) of `sql` to its meme's `field`.
Status attach_rows(Db& db, std::vector<Meme>& memes, const MemePlaces& places, const char* sql,
                   std::vector<std::string> Meme::*field) {
  MemeAttacher attacher(places);
  QUIP_CHECK(gather_rows(db, attacher, sql));
  attacher.hand_to(memes, field);
  return ok_status();
}

// How many memes the table holds.
Result<size_t> meme_count(Db& db) {
  QUIP_TRY(Stmt count, db.prepare("SELECT COUNT(*) FROM memes"));
  QUIP_TRY(int64_t n, count.single_integer());
  return static_cast<size_t>(std::max<int64_t>(n, 0));
}

const std::string& select_one_meme_sql() {
  static const std::string sql = std::string("SELECT ") + kMemeColumns + " FROM memes WHERE id = ?1";
  return sql;
}

// Runs one parameterised UPDATE of a meme by id (?1) with one value (?2).
template <class V>
Status update_one(Db& db, const char* sql, std::string_view id, const V& value) {
  QUIP_TRY(Stmt st, db.prepare(sql));
  st.bind(1, id).bind(2, value);
  QUIP_CHECK(st.run());
  return ok_status();
}

// Binds the file's seven fields to ?first .. ?first+6, in the order of kMemeColumns.
void bind_file(Stmt& st, int first, const MemeFile& f) {
  st.bind(first, f.sha256).bind(first + 1, f.kind.text()).bind(first + 2, f.mime);
  st.bind(first + 3, f.ext).bind(first + 4, f.bytes).bind(first + 5, f.width);
  st.bind(first + 6, f.height);
}

Result<std::optional<StoredFile>> read_stored_file(Db& db, std::string_view id) {
  QUIP_TRY(Stmt st, db.prepare("SELECT sha256, ext FROM memes WHERE id = ?1"));
  st.bind(1, id);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<StoredFile>();
  StoredFile f;
  QUIP_TRY(f.sha256, st.text(0));
  QUIP_TRY(f.ext, st.text(1));
  return std::optional<StoredFile>(std::move(f));
}

}  // namespace

Result<std::vector<Meme>> load_memes(Db& db, const std::filesystem::path& media_dir) {
  std::vector<Meme> memes;
  {
    // Sized once: growing a list of a hundred thousand wide records moves every one of them at
    // each doubling, and each larger block is fresh memory to fault in.
    QUIP_TRY(size_t n, meme_count(db));
    memes.reserve(n);
  }
  {
    QUIP_TRY(Stmt st, db.prepare(select_all_memes_sql()));
    while (true) {
      QUIP_TRY(bool row, st.step());
      if (!row) break;
      QUIP_TRY(Meme m, map_meme_row(st, media_dir));
      memes.push_back(std::move(m));
    }
  }
  const MemePlaces places(memes);
  // In the order of the (meme_id, tag) key: a walk of that index, no sort, and each meme's tags
  // arrive ascending by bytes as they would from ORDER BY tag. Memberships in the order of
  // their (binder_id, meme_id) key, also a walk of it: a meme's binders ascending by bytes.
  QUIP_CHECK(attach_rows(db, memes, places, kAllTags, &Meme::tags));
  QUIP_CHECK(attach_rows(db, memes, places, kAllMemberships, &Meme::binders));
  return memes;
}

Status load_memes_in_blocks(Db& db, const std::filesystem::path& media_dir, size_t block_memes,
                            const std::function<Status(std::vector<Meme>&)>& block) {
  if (block_memes == 0) block_memes = 1;
  // The list's ids first, and every meme's tags and memberships gathered by place (as
  // load_memes reads them); then the memes whole, down the list, each block handed on as soon
  // as it is read.
  QUIP_TRY(size_t n, meme_count(db));
  MemePlaces places(n);
  {
    QUIP_TRY(Stmt st, db.prepare(std::string("SELECT id FROM memes") + kListOrder));
    while (true) {
      QUIP_TRY(bool row, st.step());
      if (!row) break;
      QUIP_TRY(std::string_view id, st.text_view(0));
      places.add(id);
    }
  }
  MemeAttacher tags(places), binders(places);
  QUIP_CHECK(gather_rows(db, tags, kAllTags));
  QUIP_CHECK(gather_rows(db, binders, kAllMemberships));
  std::vector<Meme> memes;
  memes.reserve(std::min(block_memes, places.size()));
  QUIP_TRY(Stmt st, db.prepare(select_all_memes_sql()));
  uint32_t place = 0;
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    QUIP_TRY(Meme m, map_meme_row(st, media_dir));
    // The same list as the ids' read, in the caller's one transaction; a row that is not (a
    // caller reading outside a transaction while the table changed) fails the read.
    if (place >= places.size() || places.id(place) != m.id) return error(kLibraryChangedWhileRead);
    tags.move_to(place, m.tags);
    binders.move_to(place, m.binders);
    ++place;
    memes.push_back(std::move(m));
    if (memes.size() == block_memes) {
      QUIP_CHECK(block(memes));
      memes.clear();
    }
  }
  if (place != places.size()) return error(kLibraryChangedWhileRead);
  if (!memes.empty()) QUIP_CHECK(block(memes));
  return ok_status();
}

Result<MemesChanged> load_memes_by_id(Db& db, const std::filesystem::path& media_dir,
                                      const std::vector<std::string>& ids) {
  // The ids go into a temporary table that the statements join, so that each statement walks
  // only the wanted memes' rows by index.
  QUIP_CHECK(db.run("DELETE FROM temp.wanted_memes"));
  for (const std::string& id : ids) {
    QUIP_TRY(Stmt st, db.prepare("INSERT OR IGNORE INTO temp.wanted_memes (id) VALUES (?1)"));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  MemesChanged out;
  std::vector<std::pair<int64_t, int64_t>> places;  // (created_at, rowid) of each meme
  {
    static const std::string sql = std::string("SELECT ") + kMemeColumns +
                                   ", rowid FROM memes WHERE id IN (SELECT id FROM temp.wanted_memes) "
                                   "ORDER BY created_at DESC, rowid DESC";
    QUIP_TRY(Stmt st, db.prepare(sql));
    while (true) {
      QUIP_TRY(bool row, st.step());
      if (!row) break;
      QUIP_TRY(Meme m, map_meme_row(st, media_dir));
      QUIP_TRY(int64_t rowid, st.integer(25));
      places.emplace_back(m.created_at, rowid);
      out.memes.push_back(std::move(m));
    }
  }
  {
    const MemePlaces wanted(out.memes);
    QUIP_CHECK(attach_rows(db, out.memes, wanted, kWantedTags, &Meme::tags));
    QUIP_CHECK(attach_rows(db, out.memes, wanted, kWantedMemberships, &Meme::binders));
  }
  for (const auto& [created_at, rowid] : places) {
    QUIP_TRY(Stmt st, db.prepare(
        "SELECT id FROM memes WHERE (created_at, rowid) < (?1, ?2) "
        "ORDER BY created_at DESC, rowid DESC LIMIT 1"));
    st.bind(1, created_at).bind(2, rowid);
    QUIP_TRY(bool row, st.step());
    if (!row) {
      out.next.emplace_back();
      continue;
    }
    QUIP_TRY(std::string id, st.text(0));
    out.next.emplace_back(std::move(id));
  }
  {
    QUIP_TRY(Stmt st, db.prepare(
        "SELECT id FROM temp.wanted_memes WHERE id NOT IN (SELECT id FROM memes) ORDER BY id"));
    while (true) {
      QUIP_TRY(bool row, st.step());
      if (!row) break;
      QUIP_TRY(std::string id, st.text(0));
      out.removed.push_back(std::move(id));
    }
  }
  QUIP_CHECK(db.run("DELETE FROM temp.wanted_memes"));
  return out;
}

Result<FirstMemes> load_first_memes(Db& db, const std::filesystem::path& media_dir, int64_t n) {
  FirstMemes out;
  QUIP_TRY(size_t total, meme_count(db));
  out.total = static_cast<int64_t>(total);
  std::vector<std::string> ids;
  {
    // A walk down the created_at index that stops after `n` rows, whatever the library's size.
    QUIP_TRY(Stmt st, db.prepare(std::string("SELECT id FROM memes") + kListOrder + " LIMIT ?1"));
    st.bind(1, n);
    while (true) {
      QUIP_TRY(bool row, st.step());
      if (!row) break;
      QUIP_TRY(std::string id, st.text(0));
      ids.push_back(std::move(id));
    }
  }
  QUIP_TRY(MemesChanged first, load_memes_by_id(db, media_dir, ids));
  out.memes = std::move(first.memes);
  return out;
}

Result<std::optional<Meme>> load_meme(Db& db, const std::filesystem::path& media_dir,
                                      std::string_view id) {
  Meme meme;
  {
    QUIP_TRY(Stmt st, db.prepare(select_one_meme_sql()));
    st.bind(1, id);
    QUIP_TRY(bool row, st.step());
    if (!row) return std::optional<Meme>();
    QUIP_TRY(meme, map_meme_row(st, media_dir));
  }
  {
    QUIP_TRY(Stmt st, db.prepare("SELECT tag FROM tags WHERE meme_id = ?1 ORDER BY tag"));
    st.bind(1, id);
    QUIP_TRY(meme.tags, collect_text_column(st));
  }
  {
    QUIP_TRY(Stmt st, db.prepare("SELECT binder_id FROM binder_memes WHERE meme_id = ?1"));
    st.bind(1, id);
    QUIP_TRY(meme.binders, collect_text_column(st));
  }
  return std::optional<Meme>(std::move(meme));
}

Status insert_meme_row(Db& db, const NewMemeRow& row) {
  QUIP_TRY(Stmt st, db.prepare(
      "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, width, height, title, slug, "
      "source_url, template, parent_id, owner_id, owner_name, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16)"));
  st.bind(1, row.id);
  bind_file(st, 2, row.file);
  st.bind(9, row.title);
  st.bind(10, row.slug).bind(11, row.source_url).bind(12, row.template_).bind(13, row.parent_id);
  st.bind(14, row.owner_id).bind(15, row.owner_name).bind(16, row.created_at);
  QUIP_CHECK(st.run());
  return ok_status();
}

Status patch_meme(Db& db, std::string_view id, const MemePatch& p, bool mark_dirty) {
  const int64_t now = now_ms();
  if (p.title) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET title = ?2 WHERE id = ?1", id, trim(*p.title)));
  }
  if (p.slug) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET slug = ?2 WHERE id = ?1", id, slugify(*p.slug)));
  }
  if (p.favorite) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET favorite = ?2 WHERE id = ?1", id, *p.favorite));
  }
  if (p.template_) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET template = ?2 WHERE id = ?1", id, *p.template_));
  }
  // The stored kind is matched as text: an unknown kind in the row is never changed.
  if (p.kind && p.kind->still()) {
    QUIP_CHECK(update_one(
        db, "UPDATE memes SET kind = ?2 WHERE id = ?1 AND kind IN ('image', 'sticker')", id,
        p.kind->text()));
  }
  if (p.found_text) {
    QUIP_TRY(Stmt st, db.prepare(
        "UPDATE memes SET found_text = ?2, described_at = ?3 WHERE id = ?1"));
    st.bind(1, id).bind(2, *p.found_text).bind(3, now);
    QUIP_CHECK(st.run());
  }
  if (p.suggestion) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET suggestion = ?2 WHERE id = ?1", id, *p.suggestion));
  }
  if (p.width) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET width = ?2 WHERE id = ?1", id, *p.width));
  }
  if (p.height) {
    QUIP_CHECK(update_one(db, "UPDATE memes SET height = ?2 WHERE id = ?1", id, *p.height));
  }
  if (p.tags) QUIP_CHECK(set_tags(db, id, *p.tags));
  QUIP_CHECK(update_one(db, "UPDATE memes SET updated_at = ?2 WHERE id = ?1", id, now));
  if (mark_dirty && (p.title || p.slug || p.template_ || p.tags)) {
    QUIP_TRY(Stmt st, db.prepare("UPDATE memes SET dirty = 1 WHERE id = ?1"));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  return ok_status();
}

Status set_tags(Db& db, std::string_view meme_id, const std::vector<std::string>& tags) {
  {
    QUIP_TRY(Stmt st, db.prepare("DELETE FROM tags WHERE meme_id = ?1"));
    st.bind(1, meme_id);
    QUIP_CHECK(st.run());
  }
  for (const auto& raw : tags) {
    const std::string tag = normalize_tag(raw);
    if (tag.empty()) continue;
    QUIP_TRY(Stmt st, db.prepare("INSERT OR IGNORE INTO tags (meme_id, tag) VALUES (?1, ?2)"));
    st.bind(1, meme_id).bind(2, tag);
    QUIP_CHECK(st.run());
  }
  return ok_status();
}

Status mark_meme_used(Db& db, std::string_view id) {
  return update_one(db,
                    "UPDATE memes SET use_count = use_count + 1, last_used_at = ?2 WHERE id = ?1",
                    id, now_ms());
}

Status set_meme_source(Db& db, std::string_view id, std::string_view source_url) {
  return update_one(db, "UPDATE memes SET source_url = ?2 WHERE id = ?1", id, source_url);
}

Result<std::optional<StoredFile>> replace_meme_media(Db& db, std::string_view id,
                                                     const MemeFile& m, bool mark_dirty) {
  QUIP_TRY(std::optional<StoredFile> old, read_stored_file(db, id));
  QUIP_TRY(Stmt st, db.prepare(
      "UPDATE memes SET sha256 = ?2, kind = ?3, mime = ?4, ext = ?5, bytes = ?6, width = ?7, "
      "height = ?8, thumb = NULL, updated_at = ?9, dirty = CASE WHEN ?10 THEN 1 ELSE dirty END "
      "WHERE id = ?1"));
  st.bind(1, id);
  bind_file(st, 2, m);
  st.bind(9, now_ms()).bind(10, mark_dirty);
  QUIP_CHECK(st.run());
  return old;
}

Status set_meme_thumb(Db& db, std::string_view id, std::string_view thumb_path) {
  return update_one(db, "UPDATE memes SET thumb = ?2 WHERE id = ?1", id, thumb_path);
}

Result<std::optional<StoredFile>> delete_meme_row(Db& db, std::string_view id) {
  QUIP_TRY(std::optional<StoredFile> old, delete_meme_row_unchecked(db, id));
  if (!old) return std::optional<StoredFile>();
  QUIP_TRY(bool unreferenced, blob_unreferenced(db, old->sha256));
  if (!unreferenced) return std::optional<StoredFile>();
  return old;
}

Result<std::optional<StoredFile>> delete_meme_row_unchecked(Db& db, std::string_view id) {
  QUIP_TRY(std::optional<StoredFile> old, read_stored_file(db, id));
  {
    QUIP_TRY(Stmt st, db.prepare("DELETE FROM projects WHERE meme_id = ?1"));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  {
    QUIP_TRY(Stmt st, db.prepare(
        "INSERT OR IGNORE INTO removals (binder_id, meme_id) "
        "SELECT bm.binder_id, bm.meme_id FROM binder_memes bm JOIN binders b ON b.id = bm.binder_id "
        "WHERE bm.meme_id = ?1 AND b.shared = 1"));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  {
    QUIP_TRY(Stmt st, db.prepare("DELETE FROM memes WHERE id = ?1"));
    st.bind(1, id);
    QUIP_CHECK(st.run());
  }
  return old;
}

Result<bool> blob_unreferenced(Db& db, std::string_view sha256) {
  {
    QUIP_TRY(Stmt st, db.prepare("SELECT COUNT(*) FROM memes WHERE sha256 = ?1"));
    st.bind(1, sha256);
    QUIP_TRY(int64_t n, st.single_integer());
    if (n != 0) return false;
  }
  // A saved Studio copy (saved_doc) still uses its pictures even when the working doc moved on.
  QUIP_TRY(Stmt st, db.prepare(
      "SELECT COUNT(*) FROM projects WHERE instr(doc, ?1) > 0 OR instr(saved_doc, ?1) > 0"));
  st.bind(1, sha256);
  QUIP_TRY(int64_t n, st.single_integer());
  return n == 0;
}

const std::string& large_picture_condition() {
  static const std::string condition =
      "(thumb IS NULL OR thumb = '') AND kind IN ('image', 'sticker') AND (width > " +
      std::to_string(kWebViewMaxSide) + " OR height > " + std::to_string(kWebViewMaxSide) +
      " OR width * height > " + std::to_string(kWebViewMaxPixels) + ")";
  return condition;
}

Result<std::vector<LargePicture>> large_pictures_without_thumb(Db& db) {
  static const std::string sql = "SELECT id, sha256, ext, width, height FROM memes WHERE " + large_picture_condition();
  QUIP_TRY(Stmt st, db.prepare(sql));
  std::vector<LargePicture> out;
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    LargePicture p;
    QUIP_TRY(p.id, st.text(0));
    QUIP_TRY(p.sha256, st.text(1));
    QUIP_TRY(p.ext, st.text(2));
    QUIP_TRY(std::optional<int64_t> width, st.opt_integer(3));
    QUIP_TRY(std::optional<int64_t> height, st.opt_integer(4));
    p.width = width.value_or(0);
    p.height = height.value_or(0);
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<ProjectSummary>> load_project_summaries(Db& db) {
  QUIP_TRY(Stmt st, db.prepare(
      "SELECT id, name, thumb, created_at, updated_at, meme_id, unsaved FROM projects "
      "ORDER BY updated_at DESC"));
  return collect_rows<ProjectSummary>(st, map_project_row);
}

}  // namespace quip
