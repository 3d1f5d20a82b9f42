// Choosing and opening the library at start-up.
#include "store/library.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "store/readers.h"
#include "store/record_reader.h"
#include "store/schema.h"
#include "util/files.h"

namespace quip {

namespace fs = std::filesystem;

namespace {
// 1,048,576, the limit handed to read_file for library.json. When that read fails,
// choose_library_dir falls back to the default folder.
constexpr uint64_t kPointerLimit = 1 << 20;

// The library's folders are the user's alone (mode 0700).
Status create_folder(const fs::path& dir) { return create_private_folders(dir); }
}  // namespace

namespace r = reader;

// Fails on text that isn't JSON, on a value other than an object, and on whatever read_record
// refuses; p is returned only after all three steps have passed.
Result<Pointer> read_pointer_text(std::string_view text) {
  QUIP_TRY(Json value, parse_json(text));
  if (!value.is_object()) return r::invalid_type(value, "struct Pointer");
  Pointer p;
  const std::vector<r::Field> fields = {r::text_field("path", true, p.path)};
  QUIP_CHECK(r::read_record(value, "Pointer", fields));
  return p;
}

Json pointer_to_json(const Pointer& p) {
  Json j = Json::object();
  j["path"] = p.path;
  return j;
}

// A relative XDG_DATA_HOME is passed over just like an unset or empty one, and HOME is tried next.
Result<fs::path> app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / kAppIdentifier;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / kAppIdentifier;
  }
  return error("Couldn't find the application data folder (neither XDG_DATA_HOME nor HOME is set).");
}

fs::path choose_library_dir(const fs::path& app_data) {
  auto text = read_file(app_data / "library.json", kPointerLimit);
  if (!text.ok()) return app_data;
  auto pointer = read_pointer_text(*text);
  if (!pointer.ok()) return app_data;
  const fs::path folder(pointer->path);
  // A relative path would depend on the directory the program was started from, so it counts as a
  // bad pointer.
  if (!folder.is_absolute()) return app_data;
  // With the error code, a folder that can't be examined gives false instead of throwing.
  // Requiring the database file means a moved folder or an unmounted drive leads back to the
  // default.
  std::error_code ec;
  if (!fs::is_regular_file(folder / kDatabaseFileName, ec)) return app_data;
  return folder;
}

// The order matters: the library folder is chosen before the media and thumbnail paths are derived
// from it, and the database is open before the sealing step uses it. An error in any step but the
// sealing ends the start-up, and the partly filled state is dropped.
Result<std::shared_ptr<AppState>> open_app_state(const fs::path& app_data) {
  QUIP_CHECK(create_folder(app_data));
  auto state = std::make_shared<AppState>();
  // Kept apart from library_dir, which differs from it when the pointer names another folder.
  state->default_library_dir = app_data;
  state->library_dir = choose_library_dir(app_data);
  state->media_dir = state->library_dir / "media";
  state->thumbs_dir = state->library_dir / "thumbs";
  state->work_dir = work_dir_path();
  QUIP_CHECK(create_folder(state->media_dir));
  QUIP_CHECK(create_folder(state->thumbs_dir));
  QUIP_TRY(state->db, open_library_db(state->library_dir));
  state->tokens->set_library_dir(state->library_dir);
  // A token an earlier version kept in clear is sealed now. When that cannot be done (no
  // configuration folder) the library still opens; the token stays as it was until it can.
  if (Status sealed = seal_clear_identity_at_rest(*state->db, *state->tokens); !sealed.ok()) {
    std::fprintf(stderr, "quipstack: couldn't seal the stored sync key: %s\n", sealed.error().c_str());
  }
  return state;
}

Result<std::shared_ptr<AppState>> open_app_state() {
  QUIP_TRY(fs::path app_data, app_data_dir());
  return open_app_state(app_data);
}

}  // namespace quip
