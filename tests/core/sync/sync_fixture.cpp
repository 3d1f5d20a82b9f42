// The temporary library of the sync tests.
#include "sync_fixture.h"

#include "store/media_path.h"
#include "store/schema.h"
#include "util/sha256.h"

namespace quip::test {

// Builds a library in a temporary folder and gives tests short ways to fill it, look into it and
// make its writes fail. All helpers work on the one AppState made here, so code under test that is
// given the same state sees their rows and files. The SQL helpers take the database lock for the
// length of their own call. Two counters, for generated files and for faults, only grow, which
// keeps generated contents and trigger names distinct within one library.
SyncLibrary::SyncLibrary() {
  state_ = std::make_shared<AppState>();
  state_->library_dir = dir_.path();
  state_->default_library_dir = dir_.path();
  state_->media_dir = dir_.path() / "media";
  state_->thumbs_dir = dir_.path() / "thumbs";
  // Only the path is set for the work folder; the two calls below create the media and thumbs
  // folders alone.
  state_->work_dir = dir_.path() / "work";
  std::filesystem::create_directories(state_->media_dir);
  std::filesystem::create_directories(state_->thumbs_dir);
  auto db = open_library_db(dir_.path());
  if (!db.ok()) {
    // A constructor cannot use the ASSERT macros, so the failure is recorded and the constructor
    // returns with no database set. db() must not be used after that.
    ADD_FAILURE() << db.error();
    return;
  }
  state_->db = *db;
  // Durability is not under test here; without it every small commit waits for the disk.
  auto lock = state_->db->lock();
  auto st = state_->db->exec("PRAGMA synchronous = OFF");
  EXPECT_TRUE(st.ok()) << st.error();
}

std::string SyncLibrary::add_blob(const std::string& bytes, const std::string& ext) {
  const std::string sha = sha256_hex(bytes);
  // The path comes from the digest and extension, so adding the same bytes with the same extension
  // again writes to the same file.
  write_file(media_path(state_->media_dir, sha, ext), bytes);
  return sha;
}

void SyncLibrary::add_thumb(const std::string& sha256) {
  // The content is a placeholder and not an image; it serves checks that a thumb exists.
  write_file(thumb_path(state_->thumbs_dir, sha256), "thumb");
}

bool SyncLibrary::blob_exists(const std::string& sha256, const std::string& ext) const {
  return std::filesystem::exists(media_path(state_->media_dir, sha256, ext));
}

bool SyncLibrary::thumb_exists(const std::string& sha256) const {
  return std::filesystem::exists(thumb_path(state_->thumbs_dir, sha256));
}

std::string SyncLibrary::add_meme(const MemeSpec& spec) {
  std::string sha = spec.sha256;
  // The counter keeps generated files apart even when an id is used again: the first one for "m1"
  // holds "blob m1 1". With a digest given, no file is written, which allows a meme whose file is
  // absent.
  if (sha.empty()) sha = add_blob("blob " + spec.id + " " + std::to_string(++blobs_), spec.ext);
  auto lock = db().lock();
  NewMemeRow row;
  row.id = spec.id;
  row.sha256 = sha;
  // These values are fixed, whatever the extension or the real size of the file.
  row.kind = "image";
  row.mime = "image/png";
  row.ext = spec.ext;
  row.bytes = 10;
  row.title = spec.title;
  row.slug = spec.slug;
  row.template_ = spec.template_;
  row.owner_id = spec.owner;
  // The name is derived from the id, so owner "acct" becomes "Owner acct". An own meme gets no
  // owner name here.
  if (spec.owner) row.owner_name = "Owner " + *spec.owner;
  row.created_at = spec.created_at;
  auto st = insert_meme_row(db(), row);
  EXPECT_TRUE(st.ok()) << st.error();
  auto tags = set_tags(db(), spec.id, spec.tags);
  EXPECT_TRUE(tags.ok()) << tags.error();
  // Memberships made here count as already synced; use add_member with synced 0 for one that still
  // waits.
  for (const auto& b : spec.binders) {
    auto s = db().prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES "
                          "(?1, ?2, 5, 1)");
    EXPECT_TRUE(s.ok());
    s->bind(1, b).bind(2, spec.id);
    auto r = s->run();
    EXPECT_TRUE(r.ok()) << r.error();
  }
  if (spec.dirty) {
    auto s = db().prepare("UPDATE memes SET dirty = 1 WHERE id = ?1");
    s->bind(1, spec.id);
    EXPECT_TRUE(s->run().ok());
  }
  // This is the last write, so it replaces whatever value the inserts and updates above left. A
  // given 0 is written too; only nullopt leaves the column alone.
  if (spec.lib_dirty) {
    auto s = db().prepare("UPDATE memes SET lib_dirty = ?2 WHERE id = ?1");
    s->bind(1, spec.id).bind(2, *spec.lib_dirty);
    EXPECT_TRUE(s->run().ok());
  }
  return sha;
}

void SyncLibrary::add_binder(const std::string& id, const std::string& name, bool shared,
                             int64_t lib_dirty, int64_t position) {
  auto lock = db().lock();
  auto s = db().prepare("INSERT INTO binders (id, name, emoji, shared, position, created_at, "
                        "lib_dirty) VALUES (?1, ?2, '', ?3, ?4, 7, ?5)");
  ASSERT_TRUE(s.ok()) << s.error();
  s->bind(1, id).bind(2, name).bind(3, shared ? 1 : 0).bind(4, position).bind(5, lib_dirty);
  auto r = s->run();
  ASSERT_TRUE(r.ok()) << r.error();
}

void SyncLibrary::add_member(const std::string& binder, const std::string& meme, int64_t synced) {
  auto lock = db().lock();
  auto s = db().prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES "
                        "(?1, ?2, 5, ?3)");
  s->bind(1, binder).bind(2, meme).bind(3, synced);
  auto r = s->run();
  ASSERT_TRUE(r.ok()) << r.error();
}

void SyncLibrary::add_project(const std::string& id, const std::string& meme,
                              const std::string& doc, int64_t updated_at, int64_t unsaved,
                              const std::optional<std::string>& saved_doc) {
  auto lock = db().lock();
  // Parameter ?1 is used twice but bound once: id "x" gets the name "P x".
  auto s = db().prepare("INSERT INTO projects (id, name, doc, thumb, created_at, updated_at, "
                        "meme_id, unsaved, saved_doc) VALUES (?1, 'P ' || ?1, ?2, 'th', 1, ?3, "
                        "?4, ?5, ?6)");
  ASSERT_TRUE(s.ok()) << s.error();
  s->bind(1, id).bind(2, doc).bind(3, updated_at).bind(4, meme).bind(5, unsaved).bind(6, saved_doc);
  auto r = s->run();
  ASSERT_TRUE(r.ok()) << r.error();
}

void SyncLibrary::exec(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().exec(sql);
  ASSERT_TRUE(st.ok()) << sql << ": " << st.error();
}

int64_t SyncLibrary::count(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  // A function that returns a value cannot use ASSERT, so -1 stands for a failed query after the
  // failure is recorded.
  if (!st.ok()) return -1;
  auto n = st->single_integer();
  EXPECT_TRUE(n.ok()) << sql << ": " << n.error();
  return n.ok() ? *n : -1;
}

std::optional<std::string> SyncLibrary::text(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  auto row = st->step();
  // A failed step, an empty result and an SQL NULL all come back as nullopt.
  if (!row.ok() || !*row) return std::nullopt;
  auto v = st->opt_text(0);
  return v.ok() ? *v : std::nullopt;
}

std::vector<std::string> SyncLibrary::texts(const std::string& sql) {
  auto lock = db().lock();
  std::vector<std::string> out;
  auto st = db().prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) break;
    auto v = st->text(0);
    // A value that cannot be read keeps its place as "<?>", so the other rows stay at their
    // positions.
    out.push_back(v.ok() ? *v : "<?>");
  }
  return out;
}

int64_t SyncLibrary::lib_dirty(const std::string& meme_id) {
  // The id is pasted into the SQL text, so it must not contain a single quote.
  return count("SELECT lib_dirty FROM memes WHERE id = '" + meme_id + "'");
}

void SyncLibrary::inject_fault(const std::string& table, const std::string& op, int k) {
  const std::string n = std::to_string(++faults_);
  exec("CREATE TEMP TABLE IF NOT EXISTS fault_counts (name TEXT PRIMARY KEY, n INTEGER)");
  exec("INSERT INTO fault_counts VALUES ('f" + n + "', 0)");
  // Each fault has its own counter, raised once per row written, not once per statement. With k =
  // 2 the first row brings it to 1 and passes; the second brings it to 2 and aborts. ABORT also
  // undoes the failing statement's own count, so the next write reaches k again and fails as well,
  // until clear_faults is called.
  exec("CREATE TEMP TRIGGER fault_" + n + " BEFORE " + op + " ON " + table +
       " BEGIN UPDATE fault_counts SET n = n + 1 WHERE name = 'f" + n +
       "'; SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT n FROM fault_counts WHERE name = "
       "'f" + n + "') >= " + std::to_string(k) + "; END");
}

void SyncLibrary::clear_faults() {
  // The triggers go before the table, because a trigger left without its counter table would make
  // every write it watches fail. The number is not reset, so IF EXISTS is needed for those dropped
  // by an earlier call.
  for (int i = 1; i <= faults_; ++i) exec("DROP TRIGGER IF EXISTS temp.fault_" + std::to_string(i));
  exec("DROP TABLE IF EXISTS temp.fault_counts");
}

}  // namespace quip::test
