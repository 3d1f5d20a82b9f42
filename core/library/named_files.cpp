// The files a library database names (see named_files.h).
#include "library/named_files.h"

#include <sqlite3.h>

#include <optional>

#include "library/stored_paths.h"
#include "store/media_path.h"
#include "util/sha256.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Every run of exactly 64 lower-case hex digits in `text`.
void collect_digests(std::string_view text, std::unordered_set<std::string>& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (!is_lower_hex(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_lower_hex(text[end])) ++end;
    if (end - i == 64) out.emplace(text.substr(i, 64));
    i = end;
  }
}

std::string column_text(sqlite3_stmt* st, int col) {
  const unsigned char* p = sqlite3_column_text(st, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, col)))
           : std::string();
}

}  // namespace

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
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return error(why);
  }
  NamedFiles out;
  auto add = [&out](std::string name) {
    if (out.index_.insert(name).second) out.names.push_back(std::move(name));
  };
  const std::optional<fs::path> library = library_dir;
  std::string failed;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT sha256, ext, thumb FROM memes", -1, &st, nullptr) == SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const std::string sha = column_text(st, 0), ext = column_text(st, 1), thumb = column_text(st, 2);
      if (is_sha256_hex(sha) && is_safe_ext(ext)) {
        add("media/" + sha.substr(0, 2) + "/" + sha + "." + ext);
        add("thumbs/" + sha + ".webp");
      }
      if (auto name = library_thumb_name(thumb, library)) add("thumbs/" + *name);
    }
    if (rc != SQLITE_DONE) failed = sqlite3_errmsg(db);
  } else {
    failed = sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  st = nullptr;
  if (failed.empty()) {
    if (sqlite3_prepare_v2(db, "SELECT doc, saved_doc, thumb FROM projects", -1, &st, nullptr) == SQLITE_OK) {
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int col = 0; col < 3; ++col) collect_digests(column_text(st, col), out.project_digests);
      if (rc != SQLITE_DONE) failed = sqlite3_errmsg(db);
    } else {
      failed = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  if (!failed.empty()) return error(failed);
  return out;
}

}  // namespace quip::library
