// Rewriting stored absolute paths into a new library folder (see stored_paths.h).
#include "library/stored_paths.h"

#include <vector>

#include "util/json.h"

#include "library/folder_files.h"
#include "library/path_rules.h"
#include "store/db.h"
#include "store/media_path.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// Lower case only, so a path with an upper-case digest is left as it stands.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Tests the text itself because a backup may come from another platform: on POSIX, std::filesystem
// would call "C:\lib" relative. "C:/lib" and "\\host\lib" pass; "C:lib" does not.
bool is_absolute_text(std::string_view p) {
  if (p.empty()) return false;
  if (p[0] == '/' || p[0] == '\\') return true;
  return p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

// A restore passes no `old_library`, so there any absolute folder counts as the old one.
bool folder_matches(std::string_view folder, const std::optional<fs::path>& old_library) {
  if (old_library) return paths_equal(folder, std::string_view(old_library->native()));
  return is_absolute_text(folder);
}

// Length of a separator at `pos` in JSON-escaped text: "/" (1) or "\\" (2); 0 for none.
size_t escaped_sep(std::string_view s, size_t pos) {
  if (pos < s.size() && s[pos] == '/') return 1;
  if (pos + 1 < s.size() && s[pos] == '\\' && s[pos + 1] == '\\') return 2;
  return 0;
}

// Matches "media<sep><2 hex><sep><64 hex>.<ext>" at `pos` followed by a closing quote; gives the
// end (index of the quote), the digest and the extension.
bool match_media_tail(std::string_view s, size_t pos, size_t& end, std::string& sha,
                      std::string& ext) {
  // With "/" separators and `pos` 0, the two hex digits are at 6, the digest at 9 to 72, the dot
  // at 73 and the extension from 74, so for "png" `end` is 77. Each escaped backslash separator
  // shifts what follows by one more.
  if (s.substr(pos, 5) != "media") return false;
  size_t i = pos + 5;
  size_t n = escaped_sep(s, i);
  if (!n) return false;
  i += n;
  if (i + 2 > s.size() || !is_hex(s[i]) || !is_hex(s[i + 1])) return false;
  const std::string_view head = s.substr(i, 2);
  i += 2;
  n = escaped_sep(s, i);
  if (!n) return false;
  i += n;
  if (i + 64 > s.size()) return false;
  for (size_t k = 0; k < 64; ++k)
    if (!is_hex(s[i + k])) return false;
  sha.assign(s.substr(i, 64));
  // The subfolder must be the first two digits of the digest, since media_path is later given only
  // the digest and the extension.
  if (sha.compare(0, 2, head) != 0) return false;
  i += 64;
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  const size_t ext_start = i;
  while (i < s.size() && is_alnum(s[i])) ++i;
  // The quote must follow the extension at once: "x.tar.gz" or a path in the middle of a sentence
  // is no match.
  if (i == ext_start || i >= s.size() || s[i] != '"') return false;
  ext.assign(s.substr(ext_start, i - ext_start));
  end = i;
  return true;
}

// Whether the quote at `pos` is escaped (preceded by an odd run of backslashes).
bool quote_escaped(std::string_view s, size_t pos) {
  // Two backslashes before the quote are one escaped backslash, so the quote is real; one or three
  // escape it. The loop's bound stops it at the start of the text.
  size_t n = 0;
  while (pos > n && s[pos - n - 1] == '\\') ++n;
  return n % 2 == 1;
}

std::string unescape_json(std::string_view contents, bool& ok) {
  std::string quoted = "\"";
  quoted.append(contents);
  quoted += '"';
  // Parsed without exceptions: a broken escape gives a discarded value, which is not a string, so
  // `ok` becomes false.
  auto v = nlohmann::json::parse(quoted, nullptr, false);
  ok = v.is_string();
  return ok ? v.get<std::string>() : std::string();
}

}  // namespace

std::string json_string_contents(std::string_view text) {
  std::string dumped =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // dump() adds the surrounding quotes, which are cut off here. The replace handler turns invalid
  // UTF-8 into U+FFFD where the default would throw.
  return dumped.substr(1, dumped.size() - 2);
}

std::optional<std::string> library_thumb_name(std::string_view value,
                                              const std::optional<fs::path>& old_library) {
  const size_t last = value.find_last_of("/\\");
  // "/thumbs/x" is the shortest form, with its last separator at 7; "thumbs/x" has it at 6 and is
  // refused. This bound also keeps the subtractions of 6 and 7 below from wrapping.
  if (last == std::string_view::npos || last + 1 >= value.size() || last < 7) return std::nullopt;
  const std::string_view name = value.substr(last + 1);
  if (name == "." || name == "..") return std::nullopt;
  const std::string_view before = value.substr(0, last);
  if (before.substr(before.size() - 6) != "thumbs") return std::nullopt;
  const char sep = before[before.size() - 7];
  if (sep != '/' && sep != '\\') return std::nullopt;
  std::string_view folder = before.substr(0, before.size() - 7);
  if (folder.empty()) folder = value.substr(0, 1);  // "/thumbs/x": the root
  if (!folder_matches(folder, old_library)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> rewrite_thumb_path(std::string_view value,
                                              const std::optional<fs::path>& old_library,
                                              const fs::path& new_library) {
  const auto name = library_thumb_name(value, old_library);
  if (!name) return std::nullopt;
  const std::string out = path_to_text(new_library / "thumbs" / *name);
  // A path already in place gives nothing, so its row is not updated.
  if (out == value) return std::nullopt;
  return out;
}

// Works on the raw JSON text instead of parsing and dumping it, so the rest stays byte for byte.
// `copied` is where the text not yet written to `out` begins, `search` where the next "media" is
// looked for; a rejected candidate moves only `search`, and its text goes out with the next copy.
std::string rewrite_document_paths(std::string_view doc, const std::optional<fs::path>& old_library,
                                   const fs::path& new_library) {
  std::string out;
  size_t copied = 0;
  size_t search = 0;
  const fs::path new_media = new_library / "media";
  while (true) {
    const size_t at = doc.find("media", search);
    if (at == std::string_view::npos) break;
    // Moved on before any check, so each `continue` below still makes progress.
    search = at + 5;
    // A separator must come right before "media".
    size_t sep_len = 0;
    if (at >= 1 && doc[at - 1] == '/') sep_len = 1;
    else if (at >= 2 && doc[at - 1] == '\\' && doc[at - 2] == '\\') sep_len = 2;
    if (!sep_len) continue;
    size_t end = 0;
    std::string sha, ext;
    if (!match_media_tail(doc, at, end, sha, ext)) continue;
    // Back to the string's opening quote.
    size_t q = at - sep_len;
    bool found = false;
    // Stops at `copied`, so the walk never goes back into text already replaced.
    while (q > copied) {
      --q;
      if (doc[q] == '"' && !quote_escaped(doc, q)) {
        found = true;
        break;
      }
    }
    if (!found) continue;
    bool ok = false;
    // In {"p":"/old/media/... the opening quote is at 5 and "media" at 11, so four characters from
    // 6 are taken: "/old". They are unescaped first, because folder_matches compares plain paths.
    const std::string folder = unescape_json(doc.substr(q + 1, at - sep_len - q - 1), ok);
    if (!ok || !folder_matches(folder, old_library)) continue;
    // Copies through the opening quote; the whole path up to `end` is then replaced. The closing
    // quote at `end` is left for the next copy.
    out.append(doc.substr(copied, q + 1 - copied));
    out += json_string_contents(path_to_text(media_path(new_media, sha, ext)));
    copied = end;
    search = end;
  }
  out.append(doc.substr(copied));
  return out;
}

namespace {

bool has_column(Db& db, const char* table, const char* column) {
  auto st = db.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  if (!st.ok()) return false;
  st->bind(1, table).bind(2, column);
  auto row = st->step();
  return row.ok() && *row;
}

// Rewrites each listed text column of `table` (keyed by `id`) with `fn`. The table and column
// names are the caller's own constants, never outside text.
template <class Fn>
Status rewrite_columns(Db& db, const char* table, const std::vector<const char*>& columns, Fn fn) {
  for (const char* column : columns) {
    if (!has_column(db, table, column)) continue;
    const std::string select = std::string("SELECT id, ") + column + " FROM " + table + " WHERE " +
                               column + " IS NOT NULL";
    const std::string update = std::string("UPDATE ") + table + " SET " + column + " = ?2 WHERE id = ?1";
    // Changes are collected while reading and written after the SELECT is gone, so no row is
    // updated under a running scan of the same table.
    std::vector<std::pair<std::string, std::string>> changes;
    {
      QUIP_TRY(Stmt st, db.prepare_once(select));
      while (true) {
        QUIP_TRY(bool row, st.step());
        if (!row) break;
        auto value = st.text(1);
        if (!value.ok()) continue;  // a value that is not text holds no path
        QUIP_TRY(std::string id, st.text(0));
        std::optional<std::string> next = fn(column, *value);
        if (next) changes.emplace_back(std::move(id), std::move(*next));
      }
    }
    if (changes.empty()) continue;
    QUIP_TRY(Stmt u, db.prepare_once(update));
    for (const auto& [id, value] : changes) {
      // The statement is reused for each row, and SQLite refuses new bindings on one that has been
      // stepped and not reset.
      u.reset();
      u.bind(1, id).bind(2, value);
      QUIP_CHECK(u.run());
    }
  }
  return ok_status();
}

}  // namespace

// A restore runs this on the rebuilt database before read_named_files, which looks for the named
// files under the new folder. Both tables change in one transaction, committed only after every
// rewrite succeeded.
Status rewrite_stored_paths(const fs::path& db_file, const std::optional<fs::path>& old_library,
                            const fs::path& new_library) {
  QUIP_TRY(std::shared_ptr<Db> db, Db::open_existing(db_file, Db::Access::ReadWrite));
  auto lock = db->lock();
  QUIP_TRY(Transaction tx, Transaction::begin(*db));
  QUIP_CHECK(rewrite_columns(*db, "memes", {"thumb"}, [&](const char*, const std::string& v) {
    return rewrite_thumb_path(v, old_library, new_library);
  }));
  QUIP_CHECK(rewrite_columns(*db, "projects", {"doc", "saved_doc", "thumb"},
                             [&](const char* column, const std::string& v) -> std::optional<std::string> {
                               // A thumb is stored as a plain path, while `doc` and `saved_doc`
                               // are JSON text, so the two kinds need different rewriters.
                               if (std::string_view(column) == "thumb")
                                 return rewrite_thumb_path(v, old_library, new_library);
                               std::string next = rewrite_document_paths(v, old_library, new_library);
                               if (next == v) return std::nullopt;
                               return next;
                             }));
  return tx.commit();
}

}  // namespace quip::library
