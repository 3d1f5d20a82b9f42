// The backup archive's ZIP writer (see zip_writer.h for the layout it writes).
#include "library/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "util/ascii.h"
#include "util/files.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// Writes an archive front to back, returning only to complete local headers. Each entry gets a
// header with placeholders, then its data, and finishing it patches in the CRC and sizes. Appended
// bytes pass through one buffer while pos_ counts them, so pos_ gives the file offset of whatever
// comes next. The entry list gathered on the way becomes the central directory in finish, which
// must be the last call. Destroying the writer without it leaves a file with no directory and
// possibly unwritten buffered bytes.
constexpr size_t kBufferSize = 8192;
constexpr uint16_t kVersionNeeded = 45;
constexpr uint16_t kVersionMadeBy = 0x032D;  // Unix, 4.5
constexpr uint16_t kDosTime = 0x0000;
// The year since 1980 sits from bit 9 up, the month from bit 5 and the day below: 0 << 9 | 1 << 5
// | 1 = 0x0021.
constexpr uint16_t kDosDate = 0x0021;          // 1980-01-01
constexpr uint32_t kExternalAttrs = 0x81A40000;  // regular file, mode 0644
constexpr uint16_t kUtf8Flag = 1 << 11;
constexpr uint32_t kMax32 = 0xFFFFFFFF;

void le16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void le64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

struct ZipWriter::Deflater {
  z_stream zs{};
  // Set once deflateInit2 has succeeded, so that the destructor ends only a stream that was
  // started.
  bool active = false;
  ~Deflater() {
    if (active) deflateEnd(&zs);
  }
};

ZipWriter::ZipWriter(UniqueFd fd) : fd_(std::move(fd)), deflater_(std::make_unique<Deflater>()) {
  buf_.reserve(kBufferSize);
}

// Defaulted here, where Deflater is a complete type, because unique_ptr needs that to destroy it.
ZipWriter::~ZipWriter() = default;

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return error(os_error_text(errno));
  return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(fd)));
}

Status ZipWriter::flush_buffer() {
  const std::string_view bytes(reinterpret_cast<const char*>(buf_.data()), buf_.size());
  QUIP_CHECK(write_all(fd_.get(), bytes));
  buf_.clear();
  return ok_status();
}

Status ZipWriter::put(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Fills the buffer to the brim before flushing: with 8,000 bytes held and 500 to add, 192 go in,
  // the full 8,192 are written out and the other 308 start the next round.
  while (size > 0) {
    const size_t room = kBufferSize - buf_.size();
    const size_t take = size < room ? size : room;
    buf_.insert(buf_.end(), p, p + take);
    p += take;
    size -= take;
    pos_ += take;
    if (buf_.size() == kBufferSize) QUIP_CHECK(flush_buffer());
  }
  return ok_status();
}

Status ZipWriter::patch(uint64_t offset, const void* data, size_t size) {
  // The bytes to be patched may still be in the buffer; flushed afterwards, their placeholders
  // would overwrite the patch. The positioned write leaves the descriptor's own offset at the end
  // of the output, where the next flush continues, and pos_ does not change.
  QUIP_CHECK(flush_buffer());
  return pwrite_all(fd_.get(), std::string_view(static_cast<const char*>(data), size), offset);
}

Status ZipWriter::start_entry(std::string_view name, ZipMethod method) {
  if (open_entry_) QUIP_CHECK(finish_entry());
  if (name.empty() || name.size() > 0xFFFF) return error("The entry name is not allowed.");
  Entry e;
  e.name = std::string(name);
  e.method = method;
  e.flags = is_ascii(name) ? 0 : kUtf8Flag;
  e.offset = pos_;
  e.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));

  std::string h;
  le32(h, 0x04034b50);
  le16(h, kVersionNeeded);
  le16(h, e.flags);
  le16(h, static_cast<uint16_t>(method));
  le16(h, kDosTime);
  le16(h, kDosDate);
  le32(h, 0);       // CRC-32, filled in at the end of the entry
  le32(h, kMax32);  // compressed size: in the ZIP64 field
  le32(h, kMax32);  // uncompressed size: in the ZIP64 field
  le16(h, static_cast<uint16_t>(name.size()));
  // The length of the ZIP64 extra field: 2 bytes of id, 2 of length and 16 for the two sizes.
  le16(h, 20);
  h.append(name);
  le16(h, 0x0001);
  le16(h, 16);
  le64(h, 0);  // uncompressed size, filled in at the end
  le64(h, 0);  // compressed size, filled in at the end
  QUIP_CHECK(put(h.data(), h.size()));

  if (method == ZipMethod::Deflate) {
    Deflater& d = *deflater_;
    if (d.active) {
      if (deflateReset(&d.zs) != Z_OK) return error("The compressor could not be reset.");
    } else {
      // Negative window bits select raw deflate data without the zlib header and trailer, which is
      // the form a ZIP entry holds.
      if (deflateInit2(&d.zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return error("The compressor could not be started.");
      d.active = true;
    }
  }
  entries_.push_back(std::move(e));
  open_entry_ = true;
  return ok_status();
}

Status ZipWriter::deflate_chunk(const unsigned char* data, size_t size, bool finish) {
  Deflater& d = *deflater_;
  Entry& e = entries_.back();
  d.zs.next_in = const_cast<unsigned char*>(data);
  d.zs.avail_in = static_cast<uInt>(size);
  unsigned char out[kBufferSize];
  // A full output buffer may mean more is pending, so without finish the loop ends only when the
  // input is used up and room was left. With finish it goes on until Z_STREAM_END. Z_BUF_ERROR is
  // no failure here: it only says that a call had nothing to do.
  for (;;) {
    d.zs.next_out = out;
    d.zs.avail_out = sizeof out;
    const int rc = deflate(&d.zs, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) return error("The compressor failed.");
    const size_t produced = sizeof out - d.zs.avail_out;
    if (produced > 0) {
      QUIP_CHECK(put(out, produced));
      e.compressed += produced;
    }
    if (finish) {
      if (rc == Z_STREAM_END) return ok_status();
    } else if (d.zs.avail_in == 0 && d.zs.avail_out != 0) {
      return ok_status();
    }
  }
}

Status ZipWriter::write(std::string_view bytes) {
  if (!open_entry_) return error("No entry is open.");
  Entry& e = entries_.back();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    // crc32 and deflate take 32-bit lengths.
    const size_t take = left < (1u << 30) ? left : (1u << 30);
    e.crc = static_cast<uint32_t>(crc32(e.crc, p, static_cast<uInt>(take)));
    e.uncompressed += take;
    if (e.method == ZipMethod::Deflate) {
      QUIP_CHECK(deflate_chunk(p, take, false));
    } else {
      QUIP_CHECK(put(p, take));
      e.compressed += take;
    }
    p += take;
    left -= take;
  }
  return ok_status();
}

Status ZipWriter::finish_entry() {
  if (!open_entry_) return ok_status();
  // Cleared first, so that the compressor is not driven to its end a second time when a later step
  // fails.
  open_entry_ = false;
  Entry& e = entries_.back();
  // Must come before the sizes are patched, since the last output still adds to e.compressed. Even
  // an entry without data gets a few bytes of deflate output here.
  if (e.method == ZipMethod::Deflate) QUIP_CHECK(deflate_chunk(nullptr, 0, true));
  std::string crc;
  le32(crc, e.crc);
  // The CRC follows the 4-byte signature and five 16-bit fields: 4 + 5 * 2 = 14.
  QUIP_CHECK(patch(e.offset + 14, crc.data(), crc.size()));
  std::string sizes;
  le64(sizes, e.uncompressed);
  le64(sizes, e.compressed);
  // Skips the 30-byte fixed header, the name and the extra field's id and length: for an entry at
  // offset 100 with a 5-byte name, the sizes start at 139.
  QUIP_CHECK(patch(e.offset + 30 + e.name.size() + 4, sizes.data(), sizes.size()));
  return ok_status();
}

Status ZipWriter::finish() {
  QUIP_CHECK(finish_entry());
  const uint64_t cd_offset = pos_;
  for (const Entry& e : entries_) {
    // An offset of exactly 0xFFFFFFFF counts as big too, because that value in the 32-bit field is
    // the marker for the ZIP64 one.
    const bool big_offset = e.offset >= kMax32;
    std::string h;
    le32(h, 0x02014b50);
    le16(h, kVersionMadeBy);
    le16(h, kVersionNeeded);
    le16(h, e.flags);
    le16(h, static_cast<uint16_t>(e.method));
    le16(h, kDosTime);
    le16(h, kDosDate);
    le32(h, e.crc);
    le32(h, kMax32);
    le32(h, kMax32);
    le16(h, static_cast<uint16_t>(e.name.size()));
    le16(h, big_offset ? 28 : 20);
    le16(h, 0);  // comment
    le16(h, 0);  // disk
    le16(h, 0);  // internal attributes
    le32(h, kExternalAttrs);
    le32(h, big_offset ? kMax32 : static_cast<uint32_t>(e.offset));
    h.append(e.name);
    le16(h, 0x0001);
    le16(h, big_offset ? 24 : 16);
    le64(h, e.uncompressed);
    le64(h, e.compressed);
    if (big_offset) le64(h, e.offset);
    QUIP_CHECK(put(h.data(), h.size()));
  }
  const uint64_t cd_size = pos_ - cd_offset;
  const uint64_t count = entries_.size();
  // 0xFFFF in the 16-bit count already tells readers to look for the ZIP64 record.
  const bool zip64 = count >= 0xFFFF || cd_offset >= kMax32 || cd_size >= kMax32;
  std::string t;
  if (zip64) {
    const uint64_t record_offset = pos_;
    le32(t, 0x06064b50);
    // The record's size leaves out its signature and this field itself: 56 - 12 = 44.
    le64(t, 44);
    le16(t, kVersionMadeBy);
    le16(t, kVersionNeeded);
    le32(t, 0);
    le32(t, 0);
    le64(t, count);
    le64(t, count);
    le64(t, cd_size);
    le64(t, cd_offset);
    le32(t, 0x07064b50);
    le32(t, 0);
    le64(t, record_offset);
    le32(t, 1);
  }
  le32(t, 0x06054b50);
  le16(t, 0);
  le16(t, 0);
  const uint16_t count16 = count >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count);
  le16(t, count16);
  le16(t, count16);
  le32(t, cd_size >= kMax32 ? kMax32 : static_cast<uint32_t>(cd_size));
  le32(t, cd_offset >= kMax32 ? kMax32 : static_cast<uint32_t>(cd_offset));
  le16(t, 0);
  QUIP_CHECK(put(t.data(), t.size()));
  QUIP_CHECK(flush_buffer());
  QUIP_CHECK(fsync_fd(fd_.get()));
  // The close result is passed on, since success should mean that the file was flushed, synced and
  // closed without an error.
  return fd_.close();
}

}  // namespace quip::library
