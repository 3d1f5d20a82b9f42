// Test-only: a temporary library (folder, media and thumbs folders, an open migrated
// database, AppState) inside an isolated environment, builders that insert memes, tags,
// binders, memberships and projects directly, SQL peeks, fault injection (a write to a table
// aborted by a trigger, a write of the file layer failed with an errno). Small media files
// made in the test are in pictures.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/app_state.h"
#include "store/db.h"
#include "store/records.h"
#include "support/temp_dir.h"
#include "util/posix_file.h"

namespace quip::test {

struct MemeSpec;

// A fresh library: $XDG_DATA_HOME/meme.vintrel.app under an isolated environment, opened the
// way start-up opens it.
class TempLibrary {
 public:
  TempLibrary();
  ~TempLibrary();
  TempLibrary(const TempLibrary&) = delete;
  TempLibrary& operator=(const TempLibrary&) = delete;

  AppState& state() { return *state_; }
  std::shared_ptr<AppState> shared_state() { return state_; }
  Db& db() { return *state_->db; }
  const std::filesystem::path& dir() const { return state_->library_dir; }
  const std::filesystem::path& media_dir() const { return state_->media_dir; }
  const std::filesystem::path& thumbs_dir() const { return state_->thumbs_dir; }
  const std::filesystem::path& work_dir() const { return state_->work_dir; }
  const IsolatedEnv& env() const { return env_; }

  // Loads one meme (taking the lock); fails the test when it is missing.
  Meme meme(const std::string& id);
  // Runs a query giving one integer (taking the lock), e.g. "SELECT lib_dirty FROM memes ...".
  int64_t scalar(const std::string& sql);

  // ---- Rows as sync finds them ----

  // Inserts the meme with a stored file of its own (made when no digest is given), its
  // memberships as rows already synced; gives its digest.
  std::string add_meme_with_file(const MemeSpec& spec);
  // Writes a stored file with these bytes under its digest; gives the digest.
  std::string add_blob(const std::string& bytes, const std::string& ext = "png");
  void add_thumb(const std::string& sha256);
  bool blob_exists(const std::string& sha256, const std::string& ext = "png") const;
  bool thumb_exists(const std::string& sha256) const;
  // A membership row as it is once synced (or not yet, with synced = 0).
  void add_member(const std::string& binder, const std::string& meme, int64_t synced = 1);
  void add_project(const std::string& id, const std::string& meme, const std::string& doc,
                   int64_t updated_at, int64_t unsaved,
                   const std::optional<std::string>& saved_doc = std::nullopt);

  // ---- SQL peeks (taking the lock; a failure fails the test) ----

  void exec(const std::string& sql);
  int64_t count(const std::string& sql);  // first column of the first row, as an integer
  std::optional<std::string> text(const std::string& sql);
  std::vector<std::string> texts(const std::string& sql);
  int64_t lib_dirty(const std::string& meme_id);

  // ---- Fault injection ----

  // A temporary trigger that lets k-1 writes of `op` ("INSERT", "UPDATE", "DELETE") on `table`
  // through and aborts the k-th with "injected fault".
  void inject_fault(const std::string& table, const std::string& op, int k);
  void clear_faults();
  // Fails the k-th write (or fsync, or rename) of the file layer from now on with `error`
  // (ENOSPC, EIO, ...), and every later one too when `sticky`; until clear_file_faults() or
  // the end of the library.
  void fail_file_step(FileStep step, int k, int error, bool sticky = false);
  void clear_file_faults();

 private:
  IsolatedEnv env_;
  std::shared_ptr<AppState> state_;
  int blobs_ = 0;
  int faults_ = 0;
  bool file_faults_ = false;
};

// A meme row to insert directly: the one description of a test meme, for add_meme (a row,
// and a file only with with_file()) and TempLibrary::add_meme_with_file (always a file).
// Designated initializers name fields in this order.
struct MemeSpec {
  std::string id;                  // a new UUID when empty
  std::string sha256;              // add_meme: sha256 of `content`; add_meme_with_file: a fresh file's
  std::string content = "x";       // bytes the digest is made from (add_meme)
  std::string kind = "image";
  std::string mime = "image/png";
  std::string ext = "png";
  std::optional<std::string> owner;       // a friend's account id; nullopt: an own meme
  std::optional<std::string> owner_name;  // add_meme_with_file: "Owner <owner>" when not given
  int64_t created_at = 0;          // add_meme: now when 0; add_meme_with_file: 1000 when 0
  std::string title;
  std::string slug;
  std::optional<std::string> template_;
  std::optional<std::string> parent_id;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::vector<std::string> tags;
  std::vector<std::string> binders;  // add_meme: through apply_membership; else rows already synced
  bool dirty = false;                // the shared-binder edit flag
  std::optional<int64_t> lib_dirty;  // set after the insert when given
  bool write_file = false;           // add_meme: also store `content` at its media path

  MemeSpec& with_id(std::string v) { id = std::move(v); return *this; }
  MemeSpec& with_title(std::string v) { title = std::move(v); return *this; }
  MemeSpec& with_content(std::string v) { content = std::move(v); return *this; }
  MemeSpec& with_sha(std::string v) { sha256 = std::move(v); return *this; }
  MemeSpec& with_owner(std::string id_, std::string name = "Friend") {
    owner = std::move(id_); owner_name = std::move(name); return *this;
  }
  MemeSpec& with_tags(std::vector<std::string> v) { tags = std::move(v); return *this; }
  MemeSpec& in_binders(std::vector<std::string> v) { binders = std::move(v); return *this; }
  MemeSpec& at(int64_t ms) { created_at = ms; return *this; }
  MemeSpec& with_template(std::string v) { template_ = std::move(v); return *this; }
  MemeSpec& with_file() { write_file = true; return *this; }
};

// Inserts the meme (taking the lock); gives its id.
std::string add_meme(TempLibrary& lib, MemeSpec spec = {});

struct BinderSpec {
  std::string id;      // a new UUID when empty
  std::string name = "Binder";
  std::string emoji;
  bool shared = false;
  int64_t position = 0;
  int64_t created_at = 0;  // now when 0
  std::string members = "[]";
  std::optional<int64_t> lib_dirty;  // the column's default when not given

  BinderSpec& with_id(std::string v) { id = std::move(v); return *this; }
  BinderSpec& named(std::string v) { name = std::move(v); return *this; }
  BinderSpec& as_shared() { shared = true; return *this; }
  BinderSpec& at_position(int64_t p) { position = p; return *this; }
  BinderSpec& at(int64_t ms) { created_at = ms; return *this; }
};

// Inserts the binder (taking the lock); gives its id.
std::string add_binder(TempLibrary& lib, BinderSpec spec = {});
// Adds or removes one membership through apply_membership (taking the lock).
void set_member(TempLibrary& lib, const std::string& binder_id, const std::string& meme_id,
                bool add = true);

}  // namespace quip::test
