// Sampling a file for deflate (see deflate_sample.h).
#include "library/deflate_sample.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "util/files.h"
#include "util/posix_file.h"

namespace quip::library {

namespace {

// Sixteen pieces of 16 KiB: a few milliseconds of deflate, spread so that a database whose
// first pages are text and whose bulk is embeddings (or the other way round) is judged by both.
constexpr size_t kPieces = 16;
constexpr size_t kPieceBytes = 16 << 10;

// Bytes that deflate at level 6 makes of `in` (each piece its own stream, as its own entry would
// be, which costs a piece only the few bytes of a stream's end).
Result<size_t> deflated_size(const std::vector<unsigned char>& in) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return error("The compressor could not be started.");
  std::vector<unsigned char> out(deflateBound(&zs, static_cast<uLong>(in.size())));
  zs.next_in = const_cast<unsigned char*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const size_t produced = out.size() - zs.avail_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return error("The compressor failed.");
  return produced;
}

}  // namespace

Result<ZipMethod> method_for_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error(os_error_text(errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return ZipMethod::Deflate;
  const bool whole = size <= kPieces * kPieceBytes;
  const size_t pieces = whole ? 1 : kPieces;
  size_t taken = 0, deflated = 0;
  std::vector<unsigned char> piece;
  for (size_t i = 0; i < pieces; ++i) {
    const size_t want = whole ? static_cast<size_t>(size) : kPieceBytes;
    // Evenly from the first byte to the last piece's place at the end.
    const uint64_t at = whole ? 0 : (size - kPieceBytes) / (kPieces - 1) * i;
    piece.resize(want);
    QUIP_TRY(size_t n, pread_full(fd.get(), piece.data(), want, at));
    piece.resize(n);
    if (n == 0) break;
    QUIP_TRY(size_t out, deflated_size(piece));
    taken += n;
    deflated += out;
  }
  if (taken == 0) return ZipMethod::Deflate;
  const double saving = 1.0 - static_cast<double>(deflated) / static_cast<double>(taken);
  return saving >= kWorthDeflatingSaving ? ZipMethod::Deflate : ZipMethod::Stored;
}

}  // namespace quip::library
