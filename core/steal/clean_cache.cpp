// The clean cache's bookkeeping: lookup with the move to the recent end, insertion with the
// byte bound. Entries are few (the bound over window sizes), so a vector in use order serves.
#include "steal/clean_cache.h"

#include <algorithm>

namespace quip::steal {
namespace {

bool same_rectangle(const CleanCacheEntry& e, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return e.x == x && e.y == y && e.w == w && e.h == h;
}

}  // namespace

const CleanCacheEntry* find_clean_window(StealModels& models, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                         const std::vector<uint8_t>& mask) {
  auto& entries = models.cache_entries;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const CleanCacheEntry& e) {
    return same_rectangle(e, x, y, w, h) && e.mask == mask;
  });
  if (it == entries.end()) return nullptr;
  std::rotate(it, it + 1, entries.end());
  return &entries.back();
}

void remember_clean_window(StealModels& models, CleanCacheEntry entry) {
  auto& entries = models.cache_entries;
  std::erase_if(entries, [&](const CleanCacheEntry& e) {
    const bool same = same_rectangle(e, entry.x, entry.y, entry.w, entry.h);
    if (same) models.cache_bytes -= cache_entry_bytes(e);
    return same;
  });
  const size_t bytes = cache_entry_bytes(entry);
  if (bytes > models.cache_limit_bytes) return;
  size_t drop = 0;
  size_t total = models.cache_bytes + bytes;
  // Ends at the latest when every older entry is gone, since this one fits alone.
  while (total > models.cache_limit_bytes) total -= cache_entry_bytes(entries[drop++]);
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
  entries.push_back(std::move(entry));
  models.cache_bytes = total;
}

void clear_clean_cache(StealModels& models) {
  models.cache_entries.clear();
  models.cache_bytes = 0;
}

}  // namespace quip::steal
