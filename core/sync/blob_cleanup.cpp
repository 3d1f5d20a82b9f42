// The checked removal of queued media files after an apply. The check is made for the whole
// queue at once: the digests still named by a meme are dropped by the indexed lookup, and the
// project documents are read once and searched for all remaining digests together, so a page
// that deletes thousands of memes does not scan every document once per meme.
#include "sync/blob_cleanup.h"

#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "media/remove.h"
#include "sync/blob_names.h"

namespace quip::sync {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Marks every digest of `wanted` that occurs in `text`. A 64-digit digest occurs exactly when
// it is one of the 64-character windows of a run of hexadecimal digits, so each run is looked
// at once.
void find_digests(std::string_view text, const std::unordered_set<std::string_view>& wanted,
                  std::unordered_set<std::string_view>& found) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!is_lower_hex(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && is_lower_hex(text[end])) ++end;
    for (size_t w = i; w + 64 <= end; ++w) {
      auto hit = wanted.find(text.substr(w, 64));
      if (hit != wanted.end()) found.insert(*hit);
    }
    i = end;
  }
}

Result<bool> named_by_a_meme(Db& db, std::string_view sha256) {
  QUIP_TRY(auto st, db.prepare("SELECT COUNT(*) FROM memes WHERE sha256 = ?1"));
  st.bind(1, sha256);
  QUIP_TRY(int64_t n, st.single_integer());
  return n != 0;
}

// The digests among `candidates` that some project document or saved copy mentions.
Result<std::unordered_set<std::string_view>> named_by_projects(
    Db& db, const std::unordered_set<std::string_view>& candidates) {
  std::unordered_set<std::string_view> found;
  QUIP_TRY(auto st, db.prepare("SELECT doc, saved_doc FROM projects"));
  while (true) {
    QUIP_TRY(bool row, st.step());
    if (!row) break;
    for (int col = 0; col < 2; ++col) {
      QUIP_TRY(auto text, st.opt_text(col));
      if (text) find_digests(*text, candidates, found);
    }
    if (found.size() == candidates.size()) break;
  }
  return found;
}

}  // namespace

size_t remove_unreferenced_blobs(AppState& state, const std::vector<StoredFile>& queue) {
  Db& db = *state.db;
  std::vector<const StoredFile*> unnamed;
  std::set<std::pair<std::string_view, std::string_view>> queued;
  for (const StoredFile& file : queue) {
    if (!queued.emplace(file.sha256, file.ext).second) continue;
    auto named = named_by_a_meme(db, file.sha256);
    if (!named.ok() || *named) continue;  // in use, or unknown: keep the file
    unnamed.push_back(&file);
  }
  if (unnamed.empty()) return 0;

  std::unordered_set<std::string_view> candidates;
  for (const StoredFile* file : unnamed)
    if (is_digest(file->sha256)) candidates.insert(file->sha256);
  std::unordered_set<std::string_view> in_projects;
  if (!candidates.empty()) {
    auto found = named_by_projects(db, candidates);
    if (!found.ok()) return 0;
    in_projects = std::move(*found);
  }
  size_t removed = 0;
  for (const StoredFile* file : unnamed) {
    if (is_digest(file->sha256)) {
      if (in_projects.count(file->sha256)) continue;
    } else {
      // Not a digest of ours: the store's own test decides, one file at a time.
      auto unused = blob_unreferenced(db, file->sha256);
      if (!unused.ok() || !*unused) continue;
    }
    remove_media_files(state, file->sha256, file->ext);
    ++removed;
  }
  return removed;
}

}  // namespace quip::sync
