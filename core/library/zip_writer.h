// The ZIP writer of the backup archive. Every entry is written in the ZIP64 large-file form
// whatever its size (sizes 0xFFFFFFFF in the local header and in the central directory, the real
// ones in a ZIP64 extra field), dated 1980-01-01 00:00:00, as a Unix regular file of mode 0644,
// version 4.5, without data descriptors: after an entry's data the writer goes back and fills
// its CRC-32 and sizes into the local header. The ZIP64 end records appear only when needed.
//
// Headers are written here by hand because neither minizip nor libzip can write that layout
// (both put the real 32-bit sizes into the headers of small entries); compression and CRC-32
// are zlib's. Output goes through an 8,192-byte buffer; Deflate runs at level 6.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/posix_file.h"
#include "util/result.h"

namespace quip::library {

enum class ZipMethod : uint16_t { Stored = 0, Deflate = 8 };

class ZipWriter {
 public:
  // Creates (or truncates) the file for writing; the error is the system's text.
  static Result<std::unique_ptr<ZipWriter>> create(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry (ending the previous one when still open).
  Status start_entry(std::string_view name, ZipMethod method);
  Status write(std::string_view bytes);
  Status finish_entry();
  // Ends the open entry, writes the central directory and end records, flushes the buffer,
  // fsyncs and closes the file.
  Status finish();

 private:
  struct Entry {
    std::string name;
    uint16_t flags = 0;
    ZipMethod method = ZipMethod::Stored;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t offset = 0;
  };
  explicit ZipWriter(UniqueFd fd);
  Status put(const void* data, size_t size);
  Status flush_buffer();
  Status patch(uint64_t offset, const void* data, size_t size);
  Status deflate_chunk(const unsigned char* data, size_t size, bool finish);

  UniqueFd fd_;
  uint64_t pos_ = 0;  // logical end of output, buffered bytes included
  std::vector<unsigned char> buf_;
  std::vector<Entry> entries_;
  bool open_entry_ = false;
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
};

}  // namespace quip::library
