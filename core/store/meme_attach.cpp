/*
 * Joins rows to the memes of a list through the memes' positions. MemePlaces maps an id to its
 * place with a hash table; MemeAttacher looks up each row's id there, appends the value to one
 * shared pool and links it into that meme's chain of runs. hand_to then walks the list once and
 * moves each chain out. The places must be complete before an attacher is made, since its arrays
 * are sized then.
 */
#include "store/meme_attach.h"

#include <functional>
#include <iterator>

namespace quip {

namespace {

uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }

}  // namespace

MemePlaces::MemePlaces(size_t expected) {
  id_ends_.reserve(expected);
  // For 20 expected ids this goes 16, 32, 64. A power of two lets mask_ pick the slot.
  size_t capacity = 16;
  while (capacity < expected * 2) capacity <<= 1;
  slots_.resize(capacity);
  mask_ = capacity - 1;
}

MemePlaces::MemePlaces(const std::vector<Meme>& memes) : MemePlaces(memes.size()) {
  size_t bytes = 0;
  for (const Meme& m : memes) bytes += m.id.size();
  ids_.reserve(bytes);
  for (const Meme& m : memes) add(m.id);
}

void MemePlaces::add(std::string_view id) {
  // At least half the slots stay empty, which is what ends the probing loops. With 16 slots the
  // ninth id makes 18 > 16 and doubles the table.
  if ((id_ends_.size() + 1) * 2 > slots_.size()) grow();
  const auto place = static_cast<uint32_t>(id_ends_.size());
  ids_ += id;
  id_ends_.push_back(static_cast<uint32_t>(ids_.size()));
  const uint64_t hash = hash_of(id);
  size_t s = hash & mask_;
  while (slots_[s].place != kNone) s = (s + 1) & mask_;
  slots_[s] = {hash, place};
}

void MemePlaces::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  mask_ = slots_.size() - 1;
  // Slots move by their stored hash, so no id is read again.
  for (const Slot& o : old) {
    if (o.place == kNone) continue;
    size_t s = o.hash & mask_;
    while (slots_[s].place != kNone) s = (s + 1) & mask_;
    slots_[s] = o;
  }
}

// For the ids ab and cde the ends are 2 and 5, so place 1 is the 3 bytes from 2. The view points
// into ids_, which a later add may move.
std::string_view MemePlaces::id(uint32_t place) const {
  const uint32_t begin = place == 0 ? 0 : id_ends_[place - 1];
  return std::string_view(ids_).substr(begin, id_ends_[place] - begin);
}

uint32_t MemePlaces::find(std::string_view id) const {
  const uint64_t hash = hash_of(id);
  for (size_t s = hash & mask_; slots_[s].place != kNone; s = (s + 1) & mask_) {
    if (slots_[s].hash == hash && this->id(slots_[s].place) == id) return slots_[s].place;
  }
  return kNone;
}

MemeAttacher::MemeAttacher(const MemePlaces& places)
    : places_(places), first_run_(places.size(), kNone), last_run_(places.size(), kNone) {}

void MemeAttacher::add(std::string_view meme_id, std::string_view value) {
  // A meme's rows mostly come one after another: they extend the run of the row before.
  if (!has_current_ || meme_id != current_id_) {
    has_current_ = true;
    current_id_.assign(meme_id);
    current_ = places_.find(meme_id);
    if (current_ == kNone) return;
    const auto run = static_cast<uint32_t>(runs_.size());
    runs_.push_back({static_cast<uint32_t>(values_.size()), 0, kNone});
    // Rows for a, a, b, a make runs of 2, 1 and 1 values, and a's first run links to the third.
    uint32_t& last = last_run_[current_];
    (last == kNone ? first_run_[current_] : runs_[last].next) = run;
    last = run;
  } else if (current_ == kNone) {
    return;
  }
  values_.emplace_back(value);
  ++runs_.back().count;
}

void MemeAttacher::move_to(uint32_t place, std::vector<std::string>& out) {
  const uint32_t first = first_run_[place];
  if (first == kNone) return;
  size_t total = out.size();
  for (uint32_t r = first; r != kNone; r = runs_[r].next) total += runs_[r].count;
  out.reserve(total);
  for (uint32_t r = first; r != kNone; r = runs_[r].next) {
    const auto begin = values_.begin() + runs_[r].first;
    out.insert(out.end(), std::make_move_iterator(begin), std::make_move_iterator(begin + runs_[r].count));
  }
  // Unlinks the chain, so its moved-out values aren't handed over again.
  first_run_[place] = last_run_[place] = kNone;
}

void MemeAttacher::hand_to(std::vector<Meme>& memes, std::vector<std::string> Meme::*field) {
  for (uint32_t place = 0; place < memes.size(); ++place) move_to(place, memes[place].*field);
  values_.clear();
  runs_.clear();
  // Otherwise a next row with the same id would try to extend a run that is gone.
  has_current_ = false;
}

}  // namespace quip
