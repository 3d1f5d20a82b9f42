#include "store/meme_attach.h"

#include <functional>
#include <iterator>

namespace quip {

namespace {

uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }

}  // namespace

MemeAttacher::MemeAttacher(std::vector<Meme>& memes) : memes_(memes) {
  id_ends_.reserve(memes.size());
  size_t bytes = 0;
  for (const Meme& m : memes) bytes += m.id.size();
  ids_.reserve(bytes);
  size_t capacity = 16;
  while (capacity < memes.size() * 2) capacity <<= 1;
  slots_.resize(capacity);
  mask_ = capacity - 1;
  for (uint32_t place = 0; place < memes.size(); ++place) {
    const std::string& id = memes[place].id;
    ids_ += id;
    id_ends_.push_back(static_cast<uint32_t>(ids_.size()));
    const uint64_t hash = hash_of(id);
    size_t s = hash & mask_;
    while (slots_[s].place != kNone) s = (s + 1) & mask_;
    slots_[s] = {hash, place};
  }
  first_run_.assign(memes.size(), kNone);
  last_run_.assign(memes.size(), kNone);
}

uint32_t MemeAttacher::find(std::string_view id) const {
  const uint64_t hash = hash_of(id);
  for (size_t s = hash & mask_; slots_[s].place != kNone; s = (s + 1) & mask_) {
    if (slots_[s].hash != hash) continue;
    const uint32_t place = slots_[s].place;
    const uint32_t begin = place == 0 ? 0 : id_ends_[place - 1];
    if (std::string_view(ids_).substr(begin, id_ends_[place] - begin) == id) return place;
  }
  return kNone;
}

void MemeAttacher::add(std::string_view meme_id, std::string_view value) {
  // A meme's rows mostly come one after another: they extend the run of the row before.
  if (!has_current_ || meme_id != current_id_) {
    has_current_ = true;
    current_id_.assign(meme_id);
    current_ = find(meme_id);
    if (current_ == kNone) return;
    const auto run = static_cast<uint32_t>(runs_.size());
    runs_.push_back({static_cast<uint32_t>(values_.size()), 0, kNone});
    uint32_t& last = last_run_[current_];
    (last == kNone ? first_run_[current_] : runs_[last].next) = run;
    last = run;
  } else if (current_ == kNone) {
    return;
  }
  values_.emplace_back(value);
  ++runs_.back().count;
}

void MemeAttacher::hand_to(std::vector<std::string> Meme::*field) {
  for (size_t place = 0; place < memes_.size(); ++place) {
    const uint32_t first = first_run_[place];
    if (first == kNone) continue;
    std::vector<std::string>& out = memes_[place].*field;
    size_t total = out.size();
    for (uint32_t r = first; r != kNone; r = runs_[r].next) total += runs_[r].count;
    out.reserve(total);
    for (uint32_t r = first; r != kNone; r = runs_[r].next) {
      const auto begin = values_.begin() + runs_[r].first;
      out.insert(out.end(), std::make_move_iterator(begin),
                 std::make_move_iterator(begin + runs_[r].count));
    }
  }
  values_.clear();
  runs_.clear();
  first_run_.assign(memes_.size(), kNone);
  last_run_.assign(memes_.size(), kNone);
  has_current_ = false;
}

}  // namespace quip
