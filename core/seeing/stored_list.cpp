// Building the interleaved blocks of the stored list and reading single rows back out of them.
#include "seeing/stored_list.h"

#include <algorithm>

namespace quip::seeing {

// Rows gather in pending_ until sixteen can be packed into one block, and finish() packs the
// remainder. Digests go straight into one flat list, so a row's digest and its lane match only
// while every block but the last is full.
void StoredList::Builder::add(std::string sha256, std::span<const float> vector) {
  digests_.push_back(std::move(sha256));
  pending_.emplace_back(vector.begin(), vector.end());
  if (pending_.size() == kBlockRows) flush();
}

void StoredList::Builder::flush() {
  // finish() also flushes when the row count is zero or a multiple of sixteen; an empty block must
  // not be appended then.
  if (pending_.empty()) return;
  Block block;
  block.rows = pending_.size();
  for (const auto& row : pending_) block.width = std::max(block.width, row.size());
  // A short last block still gets all sixteen lanes, because the vector scan loads whole places: 3
  // rows of 512 floats take 8192.
  block.floats.assign(block.width * kBlockRows, 0.0f);
  for (size_t lane = 0; lane < pending_.size(); ++lane) {
    const std::vector<float>& row = pending_[lane];
    block.lengths[lane] = static_cast<uint32_t>(row.size());
    if (row.size() != block.width) block.same_length = false;
    for (size_t k = 0; k < row.size(); ++k) block.floats[k * kBlockRows + lane] = row[k];
  }
  blocks_.push_back(std::move(block));
  pending_.clear();
}

StoredList StoredList::Builder::finish() && {
  flush();
  StoredList list;
  list.digests_ = std::move(digests_);
  list.blocks_ = std::move(blocks_);
  return list;
}

StoredList::StoredList(std::span<const StoredVector> rows) {
  Builder builder;
  for (const StoredVector& row : rows) builder.add(row.sha256, row.vector);
  *this = std::move(builder).finish();
}

StoredVector StoredList::operator[](size_t row) const {
  // Row 37 is lane 5 of block 2. The row must be below size(); nothing checks it here.
  const Block& block = blocks_[row / kBlockRows];
  const size_t lane = row % kBlockRows;
  // Sized by the row's own length, so padding zeros are not returned.
  StoredVector out{digests_[row], std::vector<float>(block.lengths[lane])};
  for (size_t k = 0; k < out.vector.size(); ++k) out.vector[k] = block.floats[k * kBlockRows + lane];
  return out;
}

}  // namespace quip::seeing
