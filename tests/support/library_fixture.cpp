/*
 * Sets up a real library in an isolated folder for each test, fills it with rows and stored files,
 * and makes writes fail on request. The builders come in two kinds: add_meme and set_member go
 * through apply_membership, while the add_* methods of TempLibrary write membership and project
 * rows straight in, as sync would find them. Methods that touch the database hold its lock for
 * their whole SQL sequence; stored files are written before the lock is taken. Helpers that throw
 * and helpers that record gtest failures sit side by side, so check which kind a call is before
 * relying on what follows it.
 */
#include "support/library_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "store/media_path.h"
#include "media/media_store.h"
#include "store/binder_queries.h"
#include "store/library.h"
#include "store/meme_queries.h"
#include "support/result_matchers.h"
#include "util/clock.h"
#include "util/sha256.h"
#include "util/uuid.h"

using quip::test::IsOk;

namespace quip::test {

namespace fs = std::filesystem;

// Throws because the constructor and the builders that return a value cannot use gtest's ASSERT
// macros, which need a void function. The text names the step first, as in "set_tags: ..."
// followed by the error.
static void must(const Status& st, const char* what) {
  if (!st.ok()) throw std::runtime_error(std::string(what) + ": " + st.error());
}

TempLibrary::TempLibrary() {
  // env_ is declared before state_, so the isolated folders are ready before the open and are
  // destroyed only after this object has let go of the state.
  auto opened = open_app_state(env_.data_home() / kAppIdentifier);
  if (!opened.ok()) throw std::runtime_error("library: " + opened.error());
  state_ = std::move(opened).value();
  // Durability is not under test in a test's own process; without it every small commit waits
  // for the disk.
  auto lock = state_->db->lock();
  must(state_->db->exec("PRAGMA synchronous = OFF"), "PRAGMA synchronous");
}

// The file hook is set through a free function and would outlive this object into the next test.
// Fault triggers need no such step, being temporary objects that end with their connection. The
// flag keeps a library that set no hook from removing one installed elsewhere.
TempLibrary::~TempLibrary() {
  if (file_faults_) set_file_fault_hook_for_testing({});
}

Meme TempLibrary::meme(const std::string& id) {
  auto lock = db().lock();
  auto m = load_meme(db(), media_dir(), id);
  if (!m.ok()) throw std::runtime_error("load_meme: " + m.error());
  // Two layers are unwrapped: a failed load was caught above, and a load that worked but found no
  // row is caught here, hence the double dereference below.
  if (!m->has_value()) throw std::runtime_error("no meme " + id);
  return std::move(**m);
}

int64_t TempLibrary::scalar(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().prepare(sql);
  if (!st.ok()) throw std::runtime_error(sql + ": " + st.error());
  auto v = st->single_integer();
  if (!v.ok()) throw std::runtime_error(sql + ": " + v.error());
  return *v;
}

std::string add_meme(TempLibrary& lib, MemeSpec spec) {
  NewMemeRow row;
  row.id = spec.id.empty() ? new_uuid() : spec.id;
  // A digest given in the spec is used as it stands, but the size below still comes from
  // `content`, so the two agree only if the test passes matching values.
  row.file.sha256 = spec.sha256.empty() ? sha256_hex(spec.content) : spec.sha256;
  row.file.kind = MemeKind::parse(spec.kind);
  row.file.mime = spec.mime;
  row.file.ext = spec.ext;
  row.file.bytes = static_cast<int64_t>(spec.content.size());
  row.file.width = spec.width;
  row.file.height = spec.height;
  row.title = spec.title;
  row.slug = "";
  row.source_url = std::nullopt;
  row.template_ = spec.template_;
  row.parent_id = spec.parent_id;
  row.owner_id = spec.owner;
  row.owner_name = spec.owner_name;
  row.slug = spec.slug;
  row.created_at = spec.created_at ? spec.created_at : now_ms();
  if (spec.write_file) {
    must(ensure_media_file(media_path(lib.media_dir(), row.file.sha256, row.file.ext), spec.content),
         "write media file");
  }
  auto lock = lib.db().lock();
  must(insert_meme_row(lib.db(), row), "insert_meme_row");
  if (!spec.tags.empty()) must(set_tags(lib.db(), row.id, spec.tags), "set_tags");
  for (const auto& b : spec.binders) must(apply_membership(lib.db(), b, row.id, true), "member");
  if (spec.dirty) must(lib.db().exec("UPDATE memes SET dirty = 1 WHERE id = '" + row.id + "'"), "dirty");
  // Runs after the tags and memberships, so the value asked for is written over what they left.
  // The test is whether a value was given, so an explicit 0 is written too.
  if (spec.lib_dirty) {
    must(lib.db().exec("UPDATE memes SET lib_dirty = " + std::to_string(*spec.lib_dirty) + " WHERE id = '" + row.id + "'"),
         "lib_dirty");
  }
  return row.id;
}

std::string add_binder(TempLibrary& lib, BinderSpec spec) {
  const std::string id = spec.id.empty() ? new_uuid() : spec.id;
  auto lock = lib.db().lock();
  // lib_dirty goes in with the row (an update afterwards would be a change of its own).
  auto st = lib.db().prepare(spec.lib_dirty
                                 ? "INSERT INTO binders (id, name, emoji, shared, members, position, created_at, "
                                   "lib_dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                                 : "INSERT INTO binders (id, name, emoji, shared, members, position, created_at) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!st.ok()) throw std::runtime_error(st.error());
  st->bind(1, id).bind(2, spec.name).bind(3, spec.emoji).bind(4, spec.shared);
  st->bind(5, spec.members).bind(6, spec.position);
  st->bind(7, spec.created_at ? spec.created_at : now_ms());
  // Parameter 8 exists only in the longer statement, so this condition must stay the same as the
  // one that picked the SQL.
  if (spec.lib_dirty) st->bind(8, *spec.lib_dirty);
  auto ran = st->run();
  if (!ran.ok()) throw std::runtime_error(ran.error());
  return id;
}

void set_member(TempLibrary& lib, const std::string& binder_id, const std::string& meme_id,
                bool add) {
  auto lock = lib.db().lock();
  must(apply_membership(lib.db(), binder_id, meme_id, add), "apply_membership");
}

// ---- rows as sync finds them ----

std::string TempLibrary::add_blob(const std::string& bytes, const std::string& ext) {
  const std::string sha = sha256_hex(bytes);
  write_file(media_path(media_dir(), sha, ext), bytes);
  return sha;
}

// The content is just the word "thumb", which serves checks that the file is there but not code
// that decodes it.
void TempLibrary::add_thumb(const std::string& sha256) { write_file(thumb_path(thumbs_dir(), sha256), "thumb"); }

bool TempLibrary::blob_exists(const std::string& sha256, const std::string& ext) const {
  return fs::exists(media_path(media_dir(), sha256, ext));
}

bool TempLibrary::thumb_exists(const std::string& sha256) const { return fs::exists(thumb_path(thumbs_dir(), sha256)); }

std::string TempLibrary::add_meme_with_file(const MemeSpec& spec) {
  std::string sha = spec.sha256;
  // The counter keeps digests apart even for equal ids: the first call for "m1" stores "blob m1
  // 1", a later one "blob m1 2". When the spec brings a digest, no file is written here and the
  // test must add it if needed.
  if (sha.empty()) sha = add_blob("blob " + spec.id + " " + std::to_string(++blobs_), spec.ext);
  auto lock = db().lock();
  NewMemeRow row;
  // The id is taken as given; only add_meme makes one up when it is empty.
  row.id = spec.id;
  row.file.sha256 = sha;
  row.file.kind = MemeKind::parse(spec.kind);
  row.file.mime = spec.mime;
  row.file.ext = spec.ext;
  row.file.bytes = 10;
  row.title = spec.title;
  row.slug = spec.slug;
  row.template_ = spec.template_;
  row.parent_id = spec.parent_id;
  row.owner_id = spec.owner;
  // A name without an owner is dropped. With owner "a" and no name, the row gets "Owner a".
  if (spec.owner) row.owner_name = spec.owner_name ? *spec.owner_name : "Owner " + *spec.owner;
  // A fixed time, so that rows made in one test order by their ids.
  row.created_at = spec.created_at ? spec.created_at : 1000;
  auto st = insert_meme_row(db(), row);
  // EXPECT rather than ASSERT, since this method returns a string; a failure is recorded and the
  // later steps still run.
  EXPECT_THAT(st, IsOk());
  auto tags = set_tags(db(), spec.id, spec.tags);
  EXPECT_THAT(tags, IsOk());
  for (const auto& b : spec.binders) {
    // Written directly instead of through apply_membership, so that the row starts out with synced
    // = 1 and not as a local change.
    auto s = db().prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES (?1, ?2, 5, 1)");
    EXPECT_THAT(s, IsOk());
    s->bind(1, b).bind(2, spec.id);
    auto r = s->run();
    EXPECT_THAT(r, IsOk());
  }
  if (spec.dirty) {
    auto s = db().prepare("UPDATE memes SET dirty = 1 WHERE id = ?1");
    s->bind(1, spec.id);
    EXPECT_THAT(s->run(), IsOk());
  }
  if (spec.lib_dirty) {
    auto s = db().prepare("UPDATE memes SET lib_dirty = ?2 WHERE id = ?1");
    s->bind(1, spec.id).bind(2, *spec.lib_dirty);
    EXPECT_THAT(s->run(), IsOk());
  }
  return sha;
}

void TempLibrary::add_member(const std::string& binder, const std::string& meme, int64_t synced) {
  auto lock = db().lock();
  auto s = db().prepare("INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES (?1, ?2, 5, ?3)");
  // ASSERT leaves only this method. The calling test is marked failed but carries on after the
  // call.
  ASSERT_THAT(s, IsOk());
  s->bind(1, binder).bind(2, meme).bind(3, synced);
  auto r = s->run();
  ASSERT_THAT(r, IsOk());
}

void TempLibrary::add_project(const std::string& id, const std::string& meme, const std::string& doc,
                              int64_t updated_at, int64_t unsaved, const std::optional<std::string>& saved_doc) {
  auto lock = db().lock();
  auto s = db().prepare("INSERT INTO projects (id, name, doc, thumb, created_at, updated_at, meme_id, unsaved, "
                        "saved_doc) VALUES (?1, 'P ' || ?1, ?2, 'th', 1, ?3, ?4, ?5, ?6)");
  ASSERT_THAT(s, IsOk());
  // The numbers follow the SQL, not the argument order: doc is ?2 and the meme is ?4. The id is
  // bound once and used twice, so "p1" also gives the name "P p1".
  s->bind(1, id).bind(2, doc).bind(3, updated_at).bind(4, meme).bind(5, unsaved).bind(6, saved_doc);
  auto r = s->run();
  ASSERT_THAT(r, IsOk());
}

// ---- SQL peeks ----

void TempLibrary::exec(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().exec(sql);
  ASSERT_THAT(st, IsOk()) << sql << ": " << st.error();
}

int64_t TempLibrary::count(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().prepare(sql);
  EXPECT_THAT(st, IsOk()) << sql;
  // There is no statement to read from after a failed prepare. The -1 only fills the return value,
  // as the failure is already recorded; scalar() throws instead.
  if (!st.ok()) return -1;
  auto n = st->single_integer();
  EXPECT_THAT(n, IsOk()) << sql << ": " << n.error();
  return n.ok() ? *n : -1;
}

std::optional<std::string> TempLibrary::text(const std::string& sql) {
  auto lock = db().lock();
  auto st = db().prepare(sql);
  EXPECT_THAT(st, IsOk()) << sql;
  if (!st.ok()) return std::nullopt;
  auto row = st->step();
  // A query that gives no row ends here with nullopt and no recorded failure, so a test can use
  // that to check that a row is absent.
  if (!row.ok() || !*row) return std::nullopt;
  auto v = st->opt_text(0);
  return v.ok() ? *v : std::nullopt;
}

std::vector<std::string> TempLibrary::texts(const std::string& sql) {
  auto lock = db().lock();
  std::vector<std::string> out;
  auto st = db().prepare(sql);
  EXPECT_THAT(st, IsOk()) << sql;
  if (!st.ok()) return out;
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) break;
    auto v = st->text(0);
    // An unreadable cell adds a marker instead of being skipped, so later entries keep their
    // positions.
    out.push_back(v.ok() ? *v : "<?>");
  }
  return out;
}

int64_t TempLibrary::lib_dirty(const std::string& meme_id) {
  return count("SELECT lib_dirty FROM memes WHERE id = '" + meme_id + "'");
}

// ---- fault injection ----

void TempLibrary::inject_fault(const std::string& table, const std::string& op, int k) {
  const std::string n = std::to_string(++faults_);
  exec("CREATE TEMP TABLE IF NOT EXISTS fault_counts (name TEXT PRIMARY KEY, n INTEGER)");
  exec("INSERT INTO fault_counts VALUES ('f" + n + "', 0)");
  // SQLite triggers fire for each row, so k counts rows, not statements. With k = 2 the first row
  // raises n to 1 and passes; the second reaches 2 and aborts. ABORT also undoes the failed
  // statement's own changes, this count included, so a retry reaches the limit again and fails
  // until clear_faults().
  exec("CREATE TEMP TRIGGER fault_" + n + " BEFORE " + op + " ON " + table +
       " BEGIN UPDATE fault_counts SET n = n + 1 WHERE name = 'f" + n +
       "'; SELECT RAISE(ABORT, 'injected fault') WHERE (SELECT n FROM fault_counts WHERE name = "
       "'f" + n + "') >= " + std::to_string(k) + "; END");
}

void TempLibrary::clear_faults() {
  // Triggers go before the table they count in, or writes in between would hit a trigger whose
  // table is gone. faults_ is not reset, so later names stay unique, and IF EXISTS lets a repeated
  // clear pass over those already dropped.
  for (int i = 1; i <= faults_; ++i) exec("DROP TRIGGER IF EXISTS temp.fault_" + std::to_string(i));
  exec("DROP TABLE IF EXISTS temp.fault_counts");
}

void TempLibrary::fail_file_step(FileStep step, int k, int error, bool sticky) {
  file_faults_ = true;
  // Shared so that every copy of the hook counts together, and atomic so that file steps on
  // several threads are counted correctly.
  auto seen = std::make_shared<std::atomic<int>>(0);
  set_file_fault_hook_for_testing([=](FileStep s) {
    if (s != step) return 0;
    int n = ++*seen;
    // Only calls of the chosen step are counted. With k = 2, the first passes and the second gets
    // `error`; the third passes again unless `sticky` is set. Returning 0 means no fault.
    return n == k || (sticky && n > k) ? error : 0;
  });
}

void TempLibrary::clear_file_faults() {
  set_file_fault_hook_for_testing({});
  file_faults_ = false;
}

}  // namespace quip::test
