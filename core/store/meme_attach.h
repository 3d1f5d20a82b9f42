// Hands rows that name a meme by id (its tags, its binders) to the memes of a loaded list.
//
// The rows come in the database's order (by meme id), a shuffle of the list's (newest first):
// written straight to their memes, each row lands somewhere in a hundred megabytes of records at
// 100,000 memes, and the load grew faster than the library. Rows are gathered first and moved
// to their memes in one pass down the list; ids are found in a table of a few megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace quip {

class MemeAttacher {
 public:
  // `memes` must outlive the attacher, with no meme added or removed while it is used (its ids
  // are copied at the start).
  explicit MemeAttacher(std::vector<Meme>& memes);

  // Collects one row's value for the meme with that id; a row for an id not in the list is
  // dropped.
  void add(std::string_view meme_id, std::string_view value);
  // Moves the values collected since the last call into each meme's `field`, after what it
  // holds, in the order they were added.
  void hand_to(std::vector<std::string> Meme::*field);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    uint64_t hash = 0;
    uint32_t place = kNone;
  };
  // A run of consecutive values for one meme; a meme's runs are chained in the order added.
  struct Run {
    uint32_t first, count, next;
  };

  uint32_t find(std::string_view id) const;

  std::vector<Meme>& memes_;
  // The ids in list order, end to end, and where each ends: a lookup checks its match here, not
  // in the meme's own record.
  std::string ids_;
  std::vector<uint32_t> id_ends_;
  std::vector<Slot> slots_;  // open addressing, a power of two at least twice the memes
  size_t mask_ = 0;

  std::vector<std::string> values_;
  std::vector<Run> runs_;
  std::vector<uint32_t> first_run_, last_run_;  // by list place
  // The last row's meme id and its place (kNone when not in the list).
  bool has_current_ = false;
  std::string current_id_;
  uint32_t current_ = kNone;
};

}  // namespace quip
