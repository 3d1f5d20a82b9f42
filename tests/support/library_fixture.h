// Test-only: a temporary library (folder, media and thumbs folders, an open migrated
// database, AppState) inside an isolated environment, builders that insert memes, tags,
// binders and memberships directly, and small media files made in the test.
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

namespace quip::test {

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

 private:
  IsolatedEnv env_;
  std::shared_ptr<AppState> state_;
};

// A meme row to insert directly (no file is written unless with_file()).
struct MemeSpec {
  std::string id;                  // a new UUID when empty
  std::string sha256;              // sha256 of `content` when empty
  std::string content = "x";       // bytes the digest is made from
  std::string kind = "image";
  std::string mime = "image/png";
  std::string ext = "png";
  std::string title;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_name;
  std::optional<std::string> template_;
  std::optional<std::string> parent_id;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  int64_t created_at = 0;          // now when 0
  std::vector<std::string> tags;
  std::vector<std::string> binders;  // memberships added through apply_membership
  bool write_file = false;         // also store `content` at its media path

  MemeSpec& with_id(std::string v) { id = std::move(v); return *this; }
  MemeSpec& with_title(std::string v) { title = std::move(v); return *this; }
  MemeSpec& with_content(std::string v) { content = std::move(v); return *this; }
  MemeSpec& with_sha(std::string v) { sha256 = std::move(v); return *this; }
  MemeSpec& with_owner(std::string id_, std::string name = "Friend") {
    owner_id = std::move(id_); owner_name = std::move(name); return *this;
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

// ---- Media bytes made in the test ----

// A real, decodable PNG of w x h pixels filled with one RGBA colour (stored deflate blocks).
// With `animated`, an acTL chunk is placed right after IHDR.
std::string make_png(uint32_t w, uint32_t h, uint32_t rgba = 0xff0000ff, bool animated = false);
// A real 1x1 GIF89a with the given logical screen size in its header.
std::string make_gif(uint16_t w = 1, uint16_t h = 1);
// A JPEG header (SOI, APP0, SOF0 with the size), enough for sniffing and probing only.
std::string make_jpeg_header(uint16_t w, uint16_t h);
// A WebP RIFF header of the VP8X form (animated sets the animation flag).
std::string make_webp_vp8x(uint32_t w, uint32_t h, bool animated = false);
// An MP4 'ftyp' box with the given major brand, then an mdat box.
std::string make_mp4(const std::string& brand = "isom");

}  // namespace quip::test
