// Test-only: a real temporary library (schema, temporary triggers, media and thumbs folders)
// with small builders for memes, binders, projects and stored files, SQL peeks, and fault
// injection by a temporary trigger that aborts the k-th write to a table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/app_state.h"
#include "store/meme_queries.h"
#include "support/temp_dir.h"

namespace quip::test {

struct MemeSpec {
  std::string id;
  std::string sha256;  // empty: a fresh stored file is made
  std::string ext = "png";
  std::optional<std::string> owner;  // nullopt: an own meme
  int64_t created_at = 1000;
  std::string title;
  std::string slug;
  std::optional<std::string> template_;
  std::vector<std::string> tags;
  std::vector<std::string> binders;
  bool dirty = false;                  // the shared-binder edit flag
  std::optional<int64_t> lib_dirty;    // set after insert when given
};

class SyncLibrary {
 public:
  SyncLibrary();
  AppState& state() { return *state_; }
  std::shared_ptr<AppState> state_ptr() { return state_; }
  Db& db() { return *state_->db; }
  const std::filesystem::path& media() const { return state_->media_dir; }

  // Writes a stored file with these bytes under its digest; gives the digest.
  std::string add_blob(const std::string& bytes, const std::string& ext = "png");
  void add_thumb(const std::string& sha256);
  bool blob_exists(const std::string& sha256, const std::string& ext = "png") const;
  bool thumb_exists(const std::string& sha256) const;

  // Inserts a meme (and its file when no digest is given); gives its digest.
  std::string add_meme(const MemeSpec& spec);
  void add_binder(const std::string& id, const std::string& name, bool shared,
                  int64_t lib_dirty = 0, int64_t position = 0);
  void add_member(const std::string& binder, const std::string& meme, int64_t synced = 1);
  void add_project(const std::string& id, const std::string& meme, const std::string& doc,
                   int64_t updated_at, int64_t unsaved,
                   const std::optional<std::string>& saved_doc = std::nullopt);

  void exec(const std::string& sql);
  int64_t count(const std::string& sql);  // first column of the first row, as an integer
  std::optional<std::string> text(const std::string& sql);
  std::vector<std::string> texts(const std::string& sql);
  int64_t lib_dirty(const std::string& meme_id);

  // A temporary trigger that lets k-1 writes of `op` ("INSERT", "UPDATE", "DELETE") on `table`
  // through and aborts the k-th with "injected fault".
  void inject_fault(const std::string& table, const std::string& op, int k);
  void clear_faults();

 private:
  TempDir dir_;
  std::shared_ptr<AppState> state_;
  int blobs_ = 0;
  int faults_ = 0;
};

}  // namespace quip::test
