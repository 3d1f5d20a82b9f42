// Hands rows that name a meme by id (its tags, its binders) to the memes of a loaded list.
//
// The rows come in the database's order (by meme id), a shuffle of the list's (newest first):
// written straight to their memes, each row lands somewhere in a hundred megabytes of records at
// 100,000 memes, and the load grew faster than the library. Rows are gathered first and moved
// to their memes in one pass down the list; ids are found in a table of a few megabytes
// (MemePlaces), which the gatherers of several fields share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace quip {

// The places of a list's memes by id, the ids copied end to end.
class MemePlaces {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // `expected`: about how many ids will be added (the table grows past it).
  explicit MemePlaces(size_t expected = 0);
  explicit MemePlaces(const std::vector<Meme>& memes);

  // Adds the id of the list's next meme (place size()); ids are distinct.
  void add(std::string_view id);
  size_t size() const { return id_ends_.size(); }
  std::string_view id(uint32_t place) const;
  // The place of the meme with that id, or kNone.
  uint32_t find(std::string_view id) const;

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t place = kNone;
  };
  void grow();

  std::string ids_;
  std::vector<uint32_t> id_ends_;
  std::vector<Slot> slots_;  // open addressing, a power of two at least twice the ids
  size_t mask_ = 0;
};

// Gathers one field's rows for the memes of a list, then moves them to the memes.
class MemeAttacher {
 public:
  // `places` must outlive the attacher, with no id added while it is used.
  explicit MemeAttacher(const MemePlaces& places);

  // Collects one row's value for the meme with that id; a row for an id not in the list is
  // dropped.
  void add(std::string_view meme_id, std::string_view value);
  // Moves the values collected for the meme at `place` after what `out` holds, in the order they
  // were added.
  void move_to(uint32_t place, std::vector<std::string>& out);
  // Moves the values collected into each meme's `field` (`memes` is the list the places were
  // made of), and starts over.
  void hand_to(std::vector<Meme>& memes, std::vector<std::string> Meme::*field);

 private:
  static constexpr uint32_t kNone = MemePlaces::kNone;
  // A run of consecutive values for one meme; a meme's runs are chained in the order added.
  struct Run {
    uint32_t first, count, next;
  };

  const MemePlaces& places_;
  std::vector<std::string> values_;
  std::vector<Run> runs_;
  std::vector<uint32_t> first_run_, last_run_;  // by list place
  // The last row's meme id and its place (kNone when not in the list).
  bool has_current_ = false;
  std::string current_id_;
  uint32_t current_ = kNone;
};

}  // namespace quip
