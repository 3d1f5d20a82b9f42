// The ZIP reader over libzip (see zip_reader.h).
#include "library/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>

#include "util/files.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

zip_t* as_zip(void* p) { return static_cast<zip_t*>(p); }
zip_file_t* as_file(void* p) { return static_cast<zip_file_t*>(p); }

std::string libzip_text(zip_error_t* err) {
  if (zip_error_code_zip(err) == ZIP_ER_CRC) return kInvalidChecksum;
  return std::string("invalid Zip archive: ") + zip_error_strerror(err);
}

}  // namespace

bool ZipEntry::is_symlink() const {
  const unsigned host = made_by >> 8;
  const uint32_t mode = external_attrs >> 16;
  return host == 3 && (mode & 0170000) == 0120000;
}

std::unique_ptr<ZipReader> ZipReader::open(const fs::path& path, ZipOpenFailure& failure,
                                           std::string& error) {
  failure = ZipOpenFailure::None;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failure = ZipOpenFailure::System;
    error = os_error_text(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    failure = ZipOpenFailure::System;
    error = os_error_text(err);
    return nullptr;
  }
  int code = 0;
  zip_t* zip = zip_fdopen(fd, 0, &code);  // owns the descriptor from here on success
  if (!zip) {
    ::close(fd);
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    failure = ZipOpenFailure::NotZip;
    error = libzip_text(&err);
    zip_error_fini(&err);
    return nullptr;
  }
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
    e.flags = sb.encryption_method != ZIP_EM_NONE ? 1 : 0;
    e.crc = sb.crc;
    e.compressed_size = sb.comp_size;
    e.size = sb.size;
    zip_uint8_t opsys = 0;
    zip_uint32_t attrs = 0;
    if (zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &opsys, &attrs) == 0) {
      e.made_by = static_cast<uint16_t>(opsys << 8);
      e.external_attrs = attrs;
    }
    reader->entries_.push_back(std::move(e));
  }
  return reader;
}

ZipReader::~ZipReader() {
  close_entry();
  if (zip_) zip_discard(as_zip(zip_));
}

long ZipReader::find(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<long>(i);
  return -1;
}

Status ZipReader::open_entry(size_t index) {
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
