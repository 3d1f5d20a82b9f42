// The files a library database names (see named_files.h).
#include "library/named_files.h"

#include <optional>

#include "library/stored_paths.h"
#include "store/db.h"
#include "store/media_path.h"
#include "util/sha256.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// Works out which files belong to a library from its database. Meme rows give exact relative
// names, kept once each and in order, while project texts are only scanned for digests. A lookup
// tries the exact names first, then takes the digest out of the asked name and searches the
// project digests, so a file used only by a project is still found.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Every run of exactly 64 lower-case hex digits in `text`.
void collect_digests(std::string_view text, std::unordered_set<std::string>& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_lower_hex(text[i])) {
      ++i;
      continue;
    }
    // The run is measured to its full length before it is judged, so 65 digits in a row give no
    // digest at all instead of their first 64.
    size_t end = i;
    while (end < text.size() && is_lower_hex(text[end])) ++end;
    if (end - i == 64) out.emplace(text.substr(i, 64));
    i = end;
  }
}

// Each row of `sql` (one statement whose columns are read as text), handed to `row` as its
// columns' texts, empty for NULL.
template <class F>
Status each_row(Db& db, std::string_view sql, F&& row) {
  QUIP_TRY(Stmt st, db.prepare_once(sql));
  // One buffer serves all rows and is overwritten by the next step, so a callback must copy what
  // it wants to keep.
  std::vector<std::string> columns(static_cast<size_t>(st.column_count()));
  while (true) {
    QUIP_TRY(bool more, st.step());
    if (!more) return ok_status();
    for (size_t col = 0; col < columns.size(); ++col) {
      QUIP_TRY(std::optional<std::string> text, st.opt_text(static_cast<int>(col)));
      columns[col] = text.value_or(std::string());
    }
    row(columns);
  }
}

}  // namespace

// The result is a view into `relative` and must not outlive its text. The length check comes first
// because the later indexing relies on it: the shortest accepted rest is 69 characters, with the
// slash at 2, the digest from 3 and the dot at 67.
std::string_view stored_file_digest(std::string_view relative) {
  constexpr std::string_view kMedia = "media/";
  if (!relative.starts_with(kMedia)) return {};
  std::string_view rest = relative.substr(kMedia.size());
  // <2 hex>/<64 hex>.<ext>
  if (rest.size() < 2 + 1 + 64 + 2 || rest[2] != '/') return {};
  std::string_view digest = rest.substr(3, 64);
  if (!is_sha256_hex(digest) || rest.substr(0, 2) != digest.substr(0, 2) || rest[3 + 64] != '.') return {};
  if (!is_safe_ext(rest.substr(3 + 64 + 1))) return {};
  return digest;
}

bool NamedFiles::holds(std::string_view relative) const {
  if (index_.count(std::string(relative))) return true;
  const std::string_view digest = stored_file_digest(relative);
  return !digest.empty() && project_digests.count(std::string(digest)) > 0;
}

Result<NamedFiles> read_named_files(const fs::path& db_file, const fs::path& library_dir) {
  QUIP_TRY(std::shared_ptr<Db> db, Db::open_existing(db_file, Db::Access::ReadOnly));
  // Held across both queries, and declared after `db` so that it is released before the connection
  // goes.
  auto lock = db->lock();
  NamedFiles out;
  auto add = [&out](std::string name) {
    // The index takes a copy, so the name can still be moved into the ordered list afterwards.
    if (out.index_.insert(name).second) out.names.push_back(std::move(name));
  };
  const std::optional<fs::path> library = library_dir;
  // Every value read as text, whatever its storage type, as a hand-edited database may hold.
  QUIP_CHECK(each_row(*db, "SELECT CAST(sha256 AS TEXT), CAST(ext AS TEXT), CAST(thumb AS TEXT) FROM memes",
                      [&](const std::vector<std::string>& row) {
                        const std::string& sha = row[0];
                        // Both values become parts of a path, so a row failing either check adds
                        // no media name; its thumb column is still looked at below.
                        if (is_sha256_hex(sha) && is_safe_ext(row[1])) {
                          add("media/" + sha.substr(0, 2) + "/" + sha + "." + row[1]);
                          add("thumbs/" + sha + ".webp");
                        }
                        if (auto name = library_thumb_name(row[2], library)) add("thumbs/" + *name);
                      }));
  QUIP_CHECK(each_row(*db, "SELECT CAST(doc AS TEXT), CAST(saved_doc AS TEXT), CAST(thumb AS TEXT) FROM projects",
                      [&](const std::vector<std::string>& row) {
                        // NULL columns arrive as empty texts and add nothing.
                        for (const std::string& text : row) collect_digests(text, out.project_digests);
                      }));
  return out;
}

}  // namespace quip::library
