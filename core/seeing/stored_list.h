// The stored picture embeddings as visual search scans them. Rows keep the order in which they
// were added (the order of the `seen` table), but their floats sit in blocks of kBlockRows rows
// stored interleaved: place k of every row of a block, then place k + 1, and so on. One vector
// instruction then advances every row of a block by one place, each lane summing its own row
// in the plain loop's order, so the scan reads memory once, front to back, at its full speed
// and still gives each row the bits that a plain loop over that row gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quip::seeing {

// One stored picture embedding of the current index version (unit length).
struct StoredVector {
  std::string sha256;
  std::vector<float> vector;
};

class StoredList {
 public:
  static constexpr size_t kBlockRows = 16;

  struct Block {
    // Place k of the block's row i is floats[k * kBlockRows + i]; places past a row's own
    // length, and the lanes of a last block that has fewer rows, hold zeros.
    std::vector<float> floats;
    size_t width = 0;                           // places per lane: the block's longest row
    std::array<uint32_t, kBlockRows> lengths{};  // each row's own length
    size_t rows = 0;                            // rows in use (kBlockRows but in the last block)
    bool same_length = true;                    // every row in use has the block's width
  };

  // Builds a list row by row, holding at most one block's rows apart.
  class Builder {
   public:
    void add(std::string sha256, std::span<const float> vector);
    StoredList finish() &&;

   private:
    void flush();
    std::vector<std::string> digests_;
    std::vector<Block> blocks_;
    std::vector<std::vector<float>> pending_;
  };

  StoredList() = default;
  // The rows in order (for tests and small lists).
  explicit StoredList(std::span<const StoredVector> rows);

  size_t size() const { return digests_.size(); }
  bool empty() const { return digests_.empty(); }
  const std::string& sha256(size_t row) const { return digests_[row]; }
  // A copy of the row, read back out of its block.
  StoredVector operator[](size_t row) const;

  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  std::vector<std::string> digests_;
  std::vector<Block> blocks_;
};

}  // namespace quip::seeing
