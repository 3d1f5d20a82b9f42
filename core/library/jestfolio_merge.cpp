// The Jestfolio merge (see jestfolio_merge.h). Digests and extensions read from the old
// database are checked before they become parts of file paths; media files and thumbnails are
// copied through part files and flushed before the transaction commits.
#include "library/jestfolio_merge.h"

#include <map>
#include <system_error>
#include <vector>

#include "library/file_ops.h"
#include "library/folder_files.h"
#include "library/stored_paths.h"
#include "store/media_path.h"
#include "store/rows.h"
#include "util/clock.h"
#include "util/sha256.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// Folds the attached database `old` into `main` around one map from old meme ids to the ids they
// have here. The memes pass fills the map, joining a meme to a row with the same picture and
// template or inserting it with its files. Parents, tags, binder memberships and project documents
// are then carried over through the map, so that pass must come first. A meme missing from the map
// was left out, and its tags and memberships go with it. The copying ahead of the merge and the
// merge itself share one helper, which skips files already in place.
constexpr const char* kCopiedColumns =
    "id, sha256, kind, mime, ext, bytes, width, height, title, slug, source_url, template, "
    "parent_id, favorite, use_count, last_used_at, owner_id, owner_name, thumb, dirty, "
    "created_at, updated_at";

// ?1 is the row here, ?2 the old one. Counts take the larger value, not the sum, so importing
// again does not inflate them: 5 here and 3 there stays 5 however often it runs. The two-argument
// max() gives NULL when either side is NULL, hence the coalesce around last_used_at. Title and
// slug are filled only where they are empty here.
constexpr const char* kMergeUpdate =
    "UPDATE main.memes SET\n"
    "favorite = max(favorite, (SELECT favorite FROM old.memes WHERE id = ?2)),\n"
    "use_count = max(use_count, (SELECT use_count FROM old.memes WHERE id = ?2)),\n"
    "last_used_at = max(coalesce(last_used_at, 0), coalesce((SELECT last_used_at FROM old.memes "
    "WHERE id = ?2), 0)),\n"
    "title = CASE WHEN title = '' THEN (SELECT title FROM old.memes WHERE id = ?2) ELSE title END,\n"
    "slug = CASE WHEN slug = '' THEN (SELECT slug FROM old.memes WHERE id = ?2) ELSE slug END\n"
    "WHERE id = ?1";

// Follows links, so a link to a regular file counts; an error counts as no file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
// Looks at the entry itself, so even a link whose target is gone counts as present and is not
// replaced by a copy.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Works in one pass over the original text, so inserted text is never searched again: "a" to "aa"
// in "aba" gives "aabaa". An empty `from` would match at the same position forever, so it returns
// at once. Since `from` is not empty, `pos` is still 0 at the end only when nothing matched, and
// the text is then left as it was.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find(from, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    out.append(to);
    pos = at + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

Result<bool> has_row(Db& db, std::string_view sql, std::string_view a) {
  QUIP_TRY(auto st, db.prepare(sql));
  st.bind(1, a);
  return st.step();
}

// Whether the library holds the Jestfolio meme `row` already: its id, or its picture with the
// same template (the merge then joins the two).
Result<bool> known_here(Db& db, const OldMemeRow& row) {
  QUIP_TRY(bool present, has_row(db, "SELECT 1 FROM main.memes WHERE id = ?1", row.id));
  if (present) return true;
  // `IS` lets a NULL template match another NULL, which `=` would not. The memes pass makes the
  // same two checks, by id and then by picture and template; keep them alike, or files get copied
  // for memes that are joined to an existing row.
  QUIP_TRY(auto st, db.prepare("SELECT 1 FROM main.memes WHERE sha256 = ?1 AND template IS ?2 LIMIT 1"));
  st.bind(1, row.sha256);
  st.bind(2, row.template_);
  return st.step();
}

// The files of a new meme: its media file and its thumbnail, copied through part files unless
// they are here already. False when its media file is nowhere, or its digest or extension is
// not fit to name a file (the meme is then left out); `thumb` is its thumbnail's path here when
// it has one, `copied` set when anything was copied.
Result<bool> bring_meme_files(const OldMemeRow& row, const fs::path& jest_media, const fs::path& media_dir,
                              const fs::path& thumbs_dir, std::optional<std::string>& thumb, bool& copied) {
  if (!is_sha256_hex(row.sha256) || !is_safe_ext(row.ext)) return false;
  const fs::path dest = media_path(media_dir, row.sha256, row.ext);
  // The name is made from the digest, so a file already there is taken as the same picture without
  // comparing bytes.
  if (!path_exists(dest)) {
    const fs::path source = media_path(jest_media, row.sha256, row.ext);
    // Leaving before the thumbnail step means a meme without its media file brings no stray
    // thumbnail along.
    if (!is_file(source)) return false;
    QUIP_CHECK(make_folders(dest.parent_path()));
    QUIP_CHECK(copy_file_through_part(source, dest));
    copied = true;
  }
  if (row.thumb && is_file(*row.thumb)) {
    // Only the last part of the old path is kept, so "/a/thumbs/x.webp" becomes "x.webp" in
    // `thumbs_dir`. A path ending in ".." would otherwise name the folder above.
    const fs::path name = fs::path(*row.thumb).filename();
    if (!name.empty() && name != "." && name != "..") {
      const fs::path new_thumb = thumbs_dir / name;
      bool have = path_exists(new_thumb);
      if (!have) {
        std::error_code ec;
        fs::create_directories(thumbs_dir, ec);
        // A thumbnail that cannot be copied does not stop the import, unlike a failed media copy:
        // `thumb` stays unset and the meme comes in without one.
        have = copy_file_through_part(*row.thumb, new_thumb).ok();
        copied = copied || have;
      }
      if (have) thumb = path_to_text(new_thumb);
    }
  }
  return true;
}

// The memes pass: returns the id map (Jestfolio id -> id here).
Result<std::map<std::string, std::string>> merge_memes(Db& db, const fs::path& jest_media,
                                                       const fs::path& media_dir,
                                                       const fs::path& thumbs_dir,
                                                       ImportCounts& counts, bool& copied) {
  std::map<std::string, std::string> ids;
  std::vector<OldMemeRow> rows;
  {
    // Oldest first matters when two old memes share picture and template: the earlier one is
    // inserted, if its file can be had, and the later one then finds it in `main` and is merged
    // into it.
    QUIP_TRY(auto st, db.prepare("SELECT id, sha256, template, ext, thumb FROM old.memes ORDER BY created_at"));
    QUIP_TRY(rows, read_old_meme_rows(st));
  }
  // One list serves both sides, so values land in the right columns even if the two tables order
  // them differently. `thumb` and `parent_id` arrive with their old values and are corrected
  // later.
  const std::string insert = std::string("INSERT INTO main.memes (") + kCopiedColumns +
                             ") SELECT " + kCopiedColumns + " FROM old.memes WHERE id = ?1";
  for (const OldMemeRow& row : rows) {
    QUIP_TRY(bool present, has_row(db, "SELECT 1 FROM main.memes WHERE id = ?1", row.id));
    if (present) {
      // The row here is left as it is and not counted, but it still enters the map so that its old
      // tags and memberships are added.
      ids[row.id] = row.id;
      continue;
    }
    std::optional<std::string> target;
    {
      QUIP_TRY(auto st, db.prepare("SELECT id FROM main.memes WHERE sha256 = ?1 AND template IS ?2 LIMIT 1"));
      st.bind(1, row.sha256);
      st.bind(2, row.template_);
      QUIP_TRY(bool found, st.step());
      if (found) {
        QUIP_TRY(std::string id, st.text(0));
        target = std::move(id);
      }
    }
    if (target) {
      {
        QUIP_TRY(auto st, db.prepare(kMergeUpdate));
        st.bind(1, *target);
        st.bind(2, row.id);
        QUIP_CHECK(st.run());
      }
      {
        // Undoes the coalesce of the update above: two memes never used give max(0, 0) = 0, which
        // must go back to NULL.
        QUIP_TRY(auto st, db.prepare("UPDATE main.memes SET last_used_at = NULL WHERE id = ?1 AND last_used_at = 0"));
        st.bind(1, *target);
        QUIP_CHECK(st.run());
      }
      ids[row.id] = *target;
      ++counts.merged;
      continue;
    }
    // A new meme (its files are mostly here already: copy_jestfolio_files).
    std::optional<std::string> thumb;
    QUIP_TRY(bool has_file, bring_meme_files(row, jest_media, media_dir, thumbs_dir, thumb, copied));
    if (!has_file) continue;
    {
      QUIP_TRY(auto st, db.prepare(insert));
      st.bind(1, row.id);
      QUIP_CHECK(st.run());
    }
    {
      // The inserted row still holds the thumbnail path of the old library; this puts the path
      // here in its place, or clears it when there is none.
      QUIP_TRY(auto st, db.prepare("UPDATE main.memes SET thumb = ?2 WHERE id = ?1"));
      st.bind(1, row.id);
      st.bind(2, thumb);
      QUIP_CHECK(st.run());
    }
    ids[row.id] = row.id;
    ++counts.added;
  }
  return ids;
}

Status merge_binders(Db& db, const std::map<std::string, std::string>& ids, ImportCounts& counts) {
  std::vector<OldBinderRow> binders;
  {
    QUIP_TRY(auto st, db.prepare("SELECT id, name, emoji, created_at FROM old.binders ORDER BY position"));
    QUIP_TRY(binders, read_old_binder_rows(st));
  }
  for (const OldBinderRow& b : binders) {
    // Looked up anew for each binder, so it also sees those inserted earlier in this loop: old
    // binders "Cats" and "cats" with different ids end up as one.
    QUIP_TRY(auto found, find_import_binder(db, b.id, b.name));
    std::string target;
    if (found) {
      target = *found;
    } else {
      // A new binder starts unshared, without owner, invite code or members, whatever it was
      // before. Its position follows the highest in use: after 0, 1 and 2 it gets 3, and in an
      // empty table -1 + 1 = 0. Reading the old binders by position thus keeps their order.
      QUIP_TRY(auto st, db.prepare(
                            "INSERT INTO main.binders (id, name, emoji, shared, owner_id, invite_code, members, cursor, position, created_at)\n"
                            "VALUES (?1, ?2, ?3, 0, NULL, NULL, '[]', 0, (SELECT coalesce(max(position), -1) + 1 FROM main.binders), ?4)"));
      st.bind(1, b.id);
      st.bind(2, b.name);
      st.bind(3, b.emoji);
      st.bind(4, b.created_at);
      QUIP_CHECK(st.run());
      target = b.id;
      ++counts.binders;
    }
    // Memberships written into a shared binder wait to be pushed to its members.
    bool shared = false;
    {
      QUIP_TRY(auto st, db.prepare("SELECT shared FROM main.binders WHERE id = ?1"));
      st.bind(1, target);
      QUIP_TRY(bool row, st.step());
      if (row) {
        QUIP_TRY(bool s, st.flag(0));
        shared = s;
      }
    }
    std::vector<OldMemberRow> members;
    {
      QUIP_TRY(auto st, db.prepare("SELECT meme_id, added_at FROM old.binder_memes WHERE binder_id = ?1"));
      st.bind(1, b.id);
      QUIP_TRY(members, read_old_member_rows(st));
    }
    for (const OldMemberRow& m : members) {
      auto it = ids.find(m.meme_id);
      if (it == ids.end()) continue;
      // OR IGNORE leaves an existing membership with its own `added_at` and `synced`, which also
      // covers two old memes of one binder that became the same meme here.
      QUIP_TRY(auto st, db.prepare(
                            "INSERT OR IGNORE INTO main.binder_memes (binder_id, meme_id, added_at, synced) "
                            "VALUES (?1, ?2, ?3, ?4)"));
      st.bind(1, target);
      st.bind(2, it->second);
      st.bind(3, m.added_at);
      st.bind(4, static_cast<int64_t>(shared ? 0 : 1));
      QUIP_CHECK(st.run());
    }
  }
  return ok_status();
}

Status merge_projects(Db& db, const fs::path& jest_media, const fs::path& media_dir,
                      const std::map<std::string, std::string>& ids, ImportCounts& counts) {
  // Both paths go through json_string_contents because they are sought and written inside the JSON
  // text of a project.
  const std::string old_text = json_string_contents(path_to_text(jest_media));
  const std::string new_text = json_string_contents(path_to_text(media_dir));
  std::vector<OldProjectRow> projects;
  {
    // A project whose id is already here is not read at all, so another import neither overwrites
    // later edits nor adds it twice.
    QUIP_TRY(auto st, db.prepare(
                          "SELECT id, name, doc, thumb, created_at, updated_at FROM old.projects "
                          "WHERE id NOT IN (SELECT id FROM main.projects)"));
    QUIP_TRY(projects, read_old_project_rows(st));
  }
  for (OldProjectRow& p : projects) {
    if (!old_text.empty()) replace_all(p.doc, old_text, new_text);
    for (const auto& [from, to] : ids) {
      if (from == to) continue;
      // Key and quotes are part of the match, so an id is replaced only as a whole `memeId` value
      // and not where it occurs inside other text. The match expects no space around the colon.
      replace_all(p.doc, "\"memeId\":\"" + from + "\"", "\"memeId\":\"" + to + "\"");
    }
    QUIP_TRY(auto st, db.prepare(
                          "INSERT INTO main.projects (id, name, doc, thumb, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    st.bind(1, p.id);
    st.bind(2, p.name);
    st.bind(3, p.doc);
    st.bind(4, p.thumb);
    st.bind(5, p.created_at);
    st.bind(6, p.updated_at);
    QUIP_CHECK(st.run());
    ++counts.projects;
  }
  return ok_status();
}

Result<ImportCounts> merge_in_transaction(Db& db, const fs::path& jestfolio_dir,
                                          const fs::path& media_dir, const fs::path& thumbs_dir) {
  ImportCounts counts;
  const fs::path jest_media = jestfolio_dir / "media";
  bool copied = false;
  QUIP_TRY(auto ids, merge_memes(db, jest_media, media_dir, thumbs_dir, counts, copied));
  // Runs after the whole memes pass, because a parent may come later in the order than its child.
  // The order of these updates does not matter: a changed id always points to a row in `main`, and
  // the id of such a row maps to itself if it is in the map, so no update feeds another.
  for (const auto& [from, to] : ids) {
    if (from == to) continue;
    QUIP_TRY(auto st, db.prepare("UPDATE main.memes SET parent_id = ?2 WHERE parent_id = ?1"));
    st.bind(1, from);
    st.bind(2, to);
    QUIP_CHECK(st.run());
  }
  {
    std::vector<OldTagRow> tags;
    {
      QUIP_TRY(auto st, db.prepare("SELECT meme_id, tag FROM old.tags"));
      QUIP_TRY(tags, read_old_tag_rows(st));
    }
    for (const OldTagRow& t : tags) {
      auto it = ids.find(t.meme_id);
      if (it == ids.end()) continue;
      QUIP_TRY(auto st, db.prepare("INSERT OR IGNORE INTO main.tags (meme_id, tag) VALUES (?1, ?2)"));
      st.bind(1, it->second);
      st.bind(2, t.tag);
      QUIP_CHECK(st.run());
    }
  }
  QUIP_CHECK(merge_binders(db, ids, counts));
  QUIP_CHECK(merge_projects(db, jest_media, media_dir, ids, counts));
  {
    // Written in the same transaction as the rows, so the import time is stored only together with
    // what was imported.
    QUIP_TRY(auto st, db.prepare(
                          "INSERT INTO main.settings (key, value) VALUES ('jestfolioImportedAt', ?1)\n"
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    st.bind(1, std::to_string(now_ms()));
    QUIP_CHECK(st.run());
  }
  // The copied files must be on disk before the rows that name them are.
  if (copied) flush_folder_tree(media_dir);
  return counts;
}

}  // namespace

std::string import_counts_json(const ImportCounts& c) {
  return "{\"added\":" + std::to_string(c.added) + ",\"merged\":" + std::to_string(c.merged) +
         ",\"binders\":" + std::to_string(c.binders) + ",\"projects\":" + std::to_string(c.projects) +
         "}";
}

Result<std::optional<std::string>> find_import_binder(Db& db, std::string_view id,
                                                      std::string_view name) {
  // `id = ?1` is 1 for a match by id and 0 for one by name alone, so descending order puts the id
  // match first when different binders match both ways.
  QUIP_TRY(auto st, db.prepare(
                        "SELECT id FROM main.binders WHERE id = ?1 OR lower(name) = lower(?2) "
                        "ORDER BY id = ?1 DESC LIMIT 1"));
  st.bind(1, id);
  st.bind(2, name);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<std::string>();
  QUIP_TRY(std::string found, st.text(0));
  return std::optional<std::string>(std::move(found));
}

Status copy_jestfolio_files(Db& old, Db& library, const fs::path& jestfolio_dir, const fs::path& media_dir,
                            const fs::path& thumbs_dir) {
  std::vector<OldMemeRow> rows;
  {
    // This lock ends with the block, once the rows are in memory, so it is not held together with
    // the library's lock below.
    auto lock = old.lock();
    QUIP_TRY(auto st, old.prepare("SELECT id, sha256, template, ext, thumb FROM memes ORDER BY created_at"));
    QUIP_TRY(rows, read_old_meme_rows(st));
  }
  const fs::path jest_media = jestfolio_dir / "media";
  bool copied = false;
  auto lock = library.lock();
  for (const OldMemeRow& row : rows) {
    QUIP_TRY(bool known, known_here(library, row));
    if (known) continue;
    std::optional<std::string> thumb;
    // Both results are dropped on purpose: the merge calls the same helper again, finds the copied
    // files in place, works out the thumbnail path and leaves out a meme that has no file.
    QUIP_TRY(bool has_file, bring_meme_files(row, jest_media, media_dir, thumbs_dir, thumb, copied));
    (void)has_file;
  }
  if (copied) flush_folder_tree(media_dir);
  return ok_status();
}

Result<ImportCounts> merge_jestfolio_library(Db& db, const fs::path& jestfolio_dir,
                                             const fs::path& media_dir,
                                             const fs::path& thumbs_dir) {
  QUIP_TRY(auto tx, Transaction::begin(db));
  // An error returns before the commit. Files are outside the transaction, so those copied by then
  // stay, and a later import finds them by name and does not copy them again.
  QUIP_TRY(ImportCounts counts, merge_in_transaction(db, jestfolio_dir, media_dir, thumbs_dir));
  QUIP_CHECK(tx.commit());
  return counts;
}

}  // namespace quip::library
