// Reading ZIP archives (ours and ordinary ones: ZIP64, data descriptors, Stored and Deflate)
// through libzip: the central directory is read once on open; an entry is opened by its index
// and streamed, never delivering more than its declared size, with its CRC-32 and length
// compared when the end of its data is reached, and data beyond that length refused. (minizip is not used here: its 1.1 reader
// takes the 0xFFFFFFFF size markers of ZIP64 entries at face value on 64-bit Linux.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace quip::library {

inline constexpr const char* kInvalidChecksum = "Invalid checksum";
inline constexpr const char* kEntryTooLong = "invalid Zip archive: an entry holds more data than the archive says";

struct ZipEntry {
  std::string name;  // the raw name bytes (may hold anything, NUL included)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t made_by = 0;
  uint32_t external_attrs = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;  // uncompressed, as declared
  bool encrypted() const { return (flags & 1) != 0; }
  bool is_dir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  // A Unix symbolic link (made on Unix with the link file type in its mode bits).
  bool is_symlink() const;
};

enum class ZipOpenFailure { None, System, NotZip };

class ZipReader {
 public:
  // Opens the file and reads its central directory. On failure `failure` says whether the
  // file could not be opened (System: `error` is the system's text) or is no ZIP archive.
  static std::unique_ptr<ZipReader> open(const std::filesystem::path& path, ZipOpenFailure& failure,
                                         std::string& error);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Index of the entry whose whole name is exactly `name`, or -1.
  long find(std::string_view name) const;

  // Opens entry `index` for reading (Stored or Deflate, not encrypted).
  Status open_entry(size_t index);
  // Up to `size` bytes of the open entry; 0 at its end, after its length and CRC-32 were checked
  // and no data found beyond it (kEntryTooLong).
  Result<size_t> read(char* out, size_t size);
  void close_entry();

 private:
  ZipReader() = default;
  void* zip_ = nullptr;   // zip_t
  void* file_ = nullptr;  // zip_file_t of the open entry
  std::vector<ZipEntry> entries_;
  long open_ = -1;
  uint64_t read_ = 0;
  uint32_t crc_ = 0;
};

}  // namespace quip::library
