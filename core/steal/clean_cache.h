// The clean cache of the stealer: inpainted windows of one animation, kept so that later
// frames whose surroundings have not changed reuse them instead of running LaMa again. One
// entry per rectangle, least recently used first, bounded by bytes (kCleanCacheBytes unless
// the record says less), so a caption drifting over hundreds of frames cannot fill memory.
#pragma once

#include <cstdint>
#include <vector>

#include "steal/steal_state.h"

namespace quip::steal {

// The entry of the rectangle with exactly this mask, made the most recently used; null when
// there is none.
const CleanCacheEntry* find_clean_window(StealModels& models, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                         const std::vector<uint8_t>& mask);

// Keeps the entry in place of the rectangle's earlier one, then drops the least recently used
// entries until the cache is within its bound. An entry larger than the bound is not kept.
void remember_clean_window(StealModels& models, CleanCacheEntry entry);

// Empties the cache.
void clear_clean_cache(StealModels& models);

}  // namespace quip::steal
