// The ZIP reader over libzip (see zip_reader.h).
#include "library/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>

#include "util/files.h"
#include "util/posix_file.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// Lists a ZIP archive's entries and streams their data one entry at a time through libzip. Opening
// reads the directory twice over one descriptor: first for the stored name bytes, then through
// libzip for the other metadata, with the two matched by position. One entry at a time is current,
// and successive reads share its stream, byte count and running CRC. The final checks run in the
// read that meets the end, so a caller must read until it gets 0 before relying on the data.
zip_t* as_zip(void* p) { return static_cast<zip_t*>(p); }
zip_file_t* as_file(void* p) { return static_cast<zip_file_t*>(p); }

std::string libzip_text(zip_error_t* err) {
  if (zip_error_code_zip(err) == ZIP_ER_CRC) return kInvalidChecksum;
  return std::string("invalid Zip archive: ") + zip_error_strerror(err);
}

uint64_t get_le(const std::string& b, size_t at, int n) {
  uint64_t v = 0;
  // Works from the highest byte down, so the bytes 50 4B give 0x4B50. The caller must have made
  // sure that at + n lies within b.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

bool pread_all(int fd, std::string& out, uint64_t offset, size_t size) {
  out.assign(size, '\0');
  auto got = pread_full(fd, out.data(), size, offset);
  return got.ok() && *got == size;
}

// The names of the central directory exactly as stored (libzip hands a NUL inside a name over
// as a space, which would hide it from the name checks). Empty when the directory cannot be
// walked; callers then keep libzip's names.
std::vector<std::string> raw_central_names(int fd, uint64_t file_size) {
  std::vector<std::string> names;
  // 65557 is the 22-byte end record plus the longest comment its 16-bit length field allows,
  // 65535.
  const uint64_t tail_size = file_size < 65557 ? file_size : 65557;
  std::string tail;
  if (tail_size < 22 || !pread_all(fd, tail, file_size - tail_size, static_cast<size_t>(tail_size))) return names;
  size_t eocd = std::string::npos;
  for (size_t i = tail.size() - 22 + 1; i-- > 0;)
    if (get_le(tail, i, 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (eocd == std::string::npos) return names;
  uint64_t count = get_le(tail, eocd + 10, 2);
  uint64_t cd_size = get_le(tail, eocd + 12, 4);
  uint64_t cd_offset = get_le(tail, eocd + 16, 4);
  if (eocd >= 20 && get_le(tail, eocd - 20, 4) == 0x07064b50) {
    std::string rec;
    if (!pread_all(fd, rec, get_le(tail, eocd - 20 + 8, 8), 56) || get_le(rec, 0, 4) != 0x06064b50) return names;
    count = get_le(rec, 32, 8);
    cd_size = get_le(rec, 40, 8);
    cd_offset = get_le(rec, 48, 8);
  }
  // Data in front of the archive (a self-extractor stub) shifts every offset alike.
  const uint64_t cd_end = file_size - tail_size + eocd;
  // Checked before the subtraction, which would otherwise wrap, and before a buffer is allocated
  // from a size the file merely states.
  if (cd_size > cd_end || cd_size > (1ull << 31)) return names;
  const uint64_t cd_start = cd_end - cd_size;
  (void)cd_offset;
  std::string cd;
  if (!pread_all(fd, cd, cd_start, static_cast<size_t>(cd_size))) return names;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Leaving the buffer or missing an entry signature drops the names gathered so far, since a
    // partial list could not be paired with libzip's entries. The bounds test also ends the loop
    // early when count is larger than the directory can hold.
    if (at + 46 > cd.size() || get_le(cd, at, 4) != 0x02014b50) return {};
    const size_t name_len = get_le(cd, at + 28, 2);
    const size_t extra_len = get_le(cd, at + 30, 2);
    const size_t comment_len = get_le(cd, at + 32, 2);
    if (at + 46 + name_len > cd.size()) return {};
    names.push_back(cd.substr(at + 46, name_len));
    at += 46 + name_len + extra_len + comment_len;
  }
  return names;
}

}  // namespace

bool ZipEntry::is_symlink() const {
  // The host system is the high byte and the Unix mode the upper 16 bits: made_by 0x0300 with
  // external_attrs 0xA1FF0000 gives host 3 and mode 0120777, whose type bits are 0120000, so it is
  // a link.
  const unsigned host = made_by >> 8;
  const uint32_t mode = external_attrs >> 16;
  return host == 3 && (mode & 0170000) == 0120000;
}

std::unique_ptr<ZipReader> ZipReader::open(const fs::path& path, ZipOpenFailure& failure,
                                           std::string& error) {
  failure = ZipOpenFailure::None;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    failure = ZipOpenFailure::System;
    error = os_error_text(errno);
    return nullptr;
  }
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be caught here. When fstat itself fails,
  // the zeroed st is no directory and errno supplies the reason.
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    failure = ZipOpenFailure::System;
    error = os_error_text(err);
    return nullptr;
  }
  const std::vector<std::string> raw_names = raw_central_names(fd.get(), static_cast<uint64_t>(st.st_size));
  int code = 0;
  zip_t* zip = zip_fdopen(fd.get(), 0, &code);
  if (!zip) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    failure = ZipOpenFailure::NotZip;
    error = libzip_text(&err);
    zip_error_fini(&err);
    return nullptr;
  }
  (void)fd.release();  // the archive owns the descriptor from here on
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->zip_ = zip;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t sb;
    zip_stat_init(&sb);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &sb) != 0) {
      failure = ZipOpenFailure::NotZip;
      error = libzip_text(zip_get_error(zip));
      return nullptr;
    }
    ZipEntry e;
    e.name = (sb.valid & ZIP_STAT_NAME) && sb.name ? sb.name : "";
    e.method = static_cast<uint16_t>(sb.comp_method);
    // Not the header's flag word: only bit 0 is filled in, for encrypted().
    e.flags = sb.encryption_method != ZIP_EM_NONE ? 1 : 0;
    e.crc = sb.crc;
    e.compressed_size = sb.comp_size;
    e.size = sb.size;
    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    if (zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &opsys, &attrs) == 0) {
      // Only the host byte is filled in and the low byte stays 0. When the call fails both fields
      // stay 0, and is_symlink answers false.
      e.made_by = static_cast<uint16_t>(opsys << 8);
      e.external_attrs = attrs;
    }
    reader->entries_.push_back(std::move(e));
  }
  // Names pair with entries by position, so they are taken over only when the counts agree. The
  // empty list of a failed walk leaves libzip's names in place.
  if (raw_names.size() == reader->entries_.size()) {
    for (size_t i = 0; i < raw_names.size(); ++i) reader->entries_[i].name = raw_names[i];
  }
  return reader;
}

ZipReader::~ZipReader() {
  close_entry();
  if (zip_) zip_discard(as_zip(zip_));
}

long ZipReader::find(std::string_view name) const {
  // With duplicate names the first entry wins; later ones can be reached only by index.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<long>(i);
  return -1;
}

Status ZipReader::open_entry(size_t index) {
  // The previous entry is closed even when a check below fails, after which read reports that no
  // entry is open.
  close_entry();
  if (index >= entries_.size()) return error("invalid Zip archive: no such entry");
  const ZipEntry& e = entries_[index];
  if (e.encrypted()) return error("unsupported Zip archive: encrypted entry");
  if (e.method != 0 && e.method != 8) return error("unsupported Zip archive: compression method");
  zip_file_t* file = zip_fopen_index(as_zip(zip_), index, 0);
  if (!file) return error(libzip_text(zip_get_error(as_zip(zip_))));
  file_ = file;
  open_ = static_cast<long>(index);
  read_ = 0;
  crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  return ok_status();
}

Result<size_t> ZipReader::read(char* out, size_t size) {
  if (open_ < 0) return error("invalid Zip archive: no entry is open");
  const ZipEntry& e = entries_[static_cast<size_t>(open_)];
  // Cannot wrap, because each request is cut to what is left: with size 10, read_ 8 and a request
  // for 100, only 2 bytes are asked for. The next call has 0 left, skips zip_fread and goes to the
  // end checks.
  const uint64_t left = e.size - read_;
  if (size > left) size = static_cast<size_t>(left);
  zip_int64_t n = 0;
  if (size > 0) {
    n = zip_fread(as_file(file_), out, size);
    if (n < 0) return error(libzip_text(zip_file_get_error(as_file(file_))));
  }
  if (n == 0) {
    // The end of the data: it must be exactly as long as declared, and its CRC-32 must match.
    if (read_ != e.size || crc_ != e.crc) return error(kInvalidChecksum);
    // Data beyond the declared length is refused, not cut off quietly: an entry that inflates
    // past what the archive states is no entry to trust.
    char more = 0;
    const zip_int64_t beyond = zip_fread(as_file(file_), &more, 1);
    if (beyond > 0) return error(kEntryTooLong);
    if (beyond < 0) return error(libzip_text(zip_file_get_error(as_file(file_))));
    return size_t{0};
  }
  read_ += static_cast<uint64_t>(n);
  crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(n)));
  return static_cast<size_t>(n);
}

void ZipReader::close_entry() {
  if (file_) zip_fclose(as_file(file_));
  file_ = nullptr;
  open_ = -1;
}

}  // namespace quip::library
