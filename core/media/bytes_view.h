// Internal: bounds-checked reads of numbers and byte strings at offsets of a buffer. Every
// header reader of this module goes through these, so hostile input can never read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace quip::bytes {

// Reads integers in either byte order and compares byte strings at an offset of a buffer. The
// readers that return an optional, and at(), rest on the range test in has() and give nullopt or
// false when the bytes aren't all there. u8() makes no test, so its caller must have made one.
inline bool has(std::string_view b, size_t off, size_t n) {
  // Testing off first keeps the subtraction from wrapping, and no sum off + n is formed that could
  // overflow for a huge n.
  return off <= b.size() && n <= b.size() - off;
}
inline bool at(std::string_view b, size_t off, std::string_view what) {
  return has(b, off, what.size()) && std::memcmp(b.data() + off, what.data(), what.size()) == 0;
}
inline uint8_t u8(std::string_view b, size_t off) { return static_cast<uint8_t>(b[off]); }
inline std::optional<uint32_t> be16(std::string_view b, size_t off) {
  if (!has(b, off, 2)) return std::nullopt;
  return static_cast<uint32_t>(u8(b, off)) << 8 | u8(b, off + 1);
}
inline std::optional<uint32_t> le16(std::string_view b, size_t off) {
  if (!has(b, off, 2)) return std::nullopt;
  return static_cast<uint32_t>(u8(b, off + 1)) << 8 | u8(b, off);
}
inline std::optional<uint32_t> be32(std::string_view b, size_t off) {
  if (!has(b, off, 4)) return std::nullopt;
  return static_cast<uint32_t>(u8(b, off)) << 24 | static_cast<uint32_t>(u8(b, off + 1)) << 16 |
         static_cast<uint32_t>(u8(b, off + 2)) << 8 | u8(b, off + 3);
}
inline std::optional<uint32_t> le32(std::string_view b, size_t off) {
  if (!has(b, off, 4)) return std::nullopt;
  return static_cast<uint32_t>(u8(b, off + 3)) << 24 | static_cast<uint32_t>(u8(b, off + 2)) << 16 |
         static_cast<uint32_t>(u8(b, off + 1)) << 8 | u8(b, off);
}
inline std::optional<uint32_t> le24(std::string_view b, size_t off) {
  if (!has(b, off, 3)) return std::nullopt;
  return static_cast<uint32_t>(u8(b, off + 2)) << 16 | static_cast<uint32_t>(u8(b, off + 1)) << 8 |
         u8(b, off);
}
inline std::optional<uint64_t> be64(std::string_view b, size_t off) {
  auto hi = be32(b, off);
  // If off + 4 wraps for a huge off, hi is already empty, so the result is still nullopt.
  auto lo = be32(b, off + 4);
  if (!hi || !lo) return std::nullopt;
  return static_cast<uint64_t>(*hi) << 32 | *lo;
}

}  // namespace quip::bytes
