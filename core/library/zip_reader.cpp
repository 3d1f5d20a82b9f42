// The ZIP reader over minizip (see zip_reader.h).
#include "library/zip_reader.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

#include "util/files.h"

namespace quip::library {

namespace fs = std::filesystem;

namespace {

// minizip's open callback: the stream is the FILE* opened (and checked) by ZipReader::open.
voidpf open_given(voidpf opaque, const void*, int) { return opaque; }

std::string zip_error_text(int rc) {
  switch (rc) {
    case UNZ_ERRNO: return os_error_text(errno ? errno : EIO);
    case UNZ_CRCERROR: return kInvalidChecksum;
    case UNZ_BADZIPFILE: return "invalid Zip archive: damaged entry header";
    case UNZ_INTERNALERROR: return "invalid Zip archive: internal error";
    case Z_DATA_ERROR: return "invalid Zip archive: corrupt deflate stream";
    case Z_MEM_ERROR: return "out of memory while decompressing";
    case Z_BUF_ERROR: return "invalid Zip archive: truncated deflate stream";
    default: return "invalid Zip archive (error " + std::to_string(rc) + ")";
  }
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
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) {
    failure = ZipOpenFailure::System;
    error = os_error_text(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    std::fclose(file);
    failure = ZipOpenFailure::System;
    error = os_error_text(err);
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  zlib_filefunc64_def funcs;
  fill_fopen64_filefunc(&funcs);
  funcs.zopen64_file = open_given;
  funcs.opaque = file;
  unzFile zip = unzOpen2_64(path.c_str(), &funcs);  // closes the stream itself on failure
  if (!zip) {
    failure = ZipOpenFailure::NotZip;
    error = "invalid Zip archive: Could not find central directory end";
    return nullptr;
  }
  std::unique_ptr<ZipReader> reader(new ZipReader());
  reader->zip_ = zip;
  std::string name(0x10000, '\0');
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    rc = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                 0, nullptr, 0);
    if (rc != UNZ_OK) break;
    unz64_file_pos pos{};
    if (unzGetFilePos64(zip, &pos) != UNZ_OK) {
      rc = UNZ_BADZIPFILE;
      break;
    }
    ZipEntry e;
    e.name.assign(name.data(), info.size_filename);
    e.method = static_cast<uint16_t>(info.compression_method);
    e.flags = static_cast<uint16_t>(info.flag);
    e.made_by = static_cast<uint16_t>(info.version);
    e.external_attrs = static_cast<uint32_t>(info.external_fa);
    e.crc = static_cast<uint32_t>(info.crc);
    e.compressed_size = info.compressed_size;
    e.size = info.uncompressed_size;
    e.dir_pos_ = pos.pos_in_zip_directory;
    e.num_ = pos.num_of_file;
    reader->entries_.push_back(std::move(e));
    rc = unzGoToNextFile(zip);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    failure = ZipOpenFailure::NotZip;
    error = zip_error_text(rc);
    return nullptr;
  }
  return reader;
}

ZipReader::~ZipReader() {
  close_entry();
  if (zip_) unzClose(static_cast<unzFile>(zip_));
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
  unz64_file_pos pos{e.dir_pos_, e.num_};
  auto* zip = static_cast<unzFile>(zip_);
  int rc = unzGoToFilePos64(zip, &pos);
  if (rc == UNZ_OK) rc = unzOpenCurrentFile(zip);
  if (rc != UNZ_OK) return error(zip_error_text(rc));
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
  if (size > (1u << 30)) size = 1u << 30;
  int n = 0;
  if (size > 0) {
    for (;;) {
      errno = 0;
      n = unzReadCurrentFile(static_cast<unzFile>(zip_), out, static_cast<unsigned>(size));
      if (n == UNZ_ERRNO && errno == EINTR) continue;
      break;
    }
    if (n < 0) return error(zip_error_text(n));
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
  if (open_ >= 0) unzCloseCurrentFile(static_cast<unzFile>(zip_));
  open_ = -1;
}

}  // namespace quip::library
