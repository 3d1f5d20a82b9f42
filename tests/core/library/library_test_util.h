// Test-only helpers of the library-maintenance tests: running a shell command, recording
// progress reports, and a builder of hand-made ZIP archives whose every field a test controls
// (escaping names, symlink modes, wrong CRCs, lying sizes, ZIP64 sizes, data deflated ahead).
#pragma once

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/progress_throttle.h"

namespace quip::library::test {

// The day the restore tests name as today (2026-03-07 00:00:00 UTC).
inline constexpr int64_t kDay = 1772841600000;

// Runs a shell command; gives its exit status and output.
inline std::pair<int, std::string> run_shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Every report the throttle lets through (a clock that advances 1 ms per report).
struct ProgressLog {
  std::vector<std::pair<uint64_t, uint64_t>> events;
  int64_t now = 1000000;
  bool unthrottled = false;
  ProgressThrottle make() {
    return ProgressThrottle([this](uint64_t d, uint64_t t) { events.emplace_back(d, t); },
                            [this] { return now += unthrottled ? 1000 : 1; });
  }
};

struct CraftEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  int64_t crc = -1;            // -1: the real CRC-32
  int64_t declared_size = -1;  // -1: the real size
  uint16_t made_by = 0x031E;   // Unix
  uint32_t external = 0x81A40000;
  // Data already deflated (method 8), used as it is in place of `data`; `crc` and
  // `declared_size` are then what the headers say of it.
  std::string deflated = {};
};

// A deflated stream of `size` zero bytes, made a megabyte at a time (never the whole input in
// memory), and its CRC-32.
inline std::pair<std::string, uint32_t> deflated_zeros(uint64_t size) {
  const std::string block(1 << 20, '\0');
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buf[1 << 16];
  uLong crc = crc32(0, Z_NULL, 0);
  for (uint64_t done = 0;;) {
    const uint64_t n = std::min<uint64_t>(block.size(), size - done);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
    done += n;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    zs.avail_in = static_cast<uInt>(n);
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&zs);
  return {out, static_cast<uint32_t>(crc)};
}

// A ZIP archive of the entries (local headers, data, central directory, end record).
inline std::string craft_zip(const std::vector<CraftEntry>& entries) {
  auto le16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto le32 = [&](std::string& s, uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
  };
  std::string out, cd;
  auto le64 = [&](std::string& s, uint64_t v) {
    le32(s, static_cast<uint32_t>(v));
    le32(s, static_cast<uint32_t>(v >> 32));
  };
  for (const CraftEntry& e : entries) {
    std::string data = e.data;
    const bool method8 = e.deflate || !e.deflated.empty();
    if (!e.deflated.empty()) {
      data = e.deflated;
    } else if (e.deflate) {
      z_stream zs{};
      deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      std::string comp(compressBound(static_cast<uLong>(e.data.size())) + 64, '\0');
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
      zs.avail_in = static_cast<uInt>(e.data.size());
      zs.next_out = reinterpret_cast<Bytef*>(comp.data());
      zs.avail_out = static_cast<uInt>(comp.size());
      deflate(&zs, Z_FINISH);
      comp.resize(zs.total_out);
      deflateEnd(&zs);
      data = comp;
    }
    const uint32_t crc = e.crc >= 0 ? static_cast<uint32_t>(e.crc)
                                    : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                                  static_cast<uInt>(e.data.size())));
    const uint64_t full_size = e.declared_size >= 0 ? static_cast<uint64_t>(e.declared_size) : e.data.size();
    // Sizes of 4 GiB and more go into a ZIP64 extra field, the header fields reading 0xFFFFFFFF.
    const bool zip64 = full_size >= 0xFFFFFFFFull;
    const uint32_t usize = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(full_size);
    const uint32_t csize = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(data.size());
    std::string extra;
    if (zip64) {
      le16(extra, 1);
      le16(extra, 16);
      le64(extra, full_size);
      le64(extra, data.size());
    }
    const uint32_t offset = static_cast<uint32_t>(out.size());
    le32(out, 0x04034b50);
    le16(out, zip64 ? 45 : 20);
    le16(out, 0);
    le16(out, method8 ? 8 : 0);
    le16(out, 0);
    le16(out, 0x21);
    le32(out, crc);
    le32(out, csize);
    le32(out, usize);
    le16(out, static_cast<uint32_t>(e.name.size()));
    le16(out, static_cast<uint32_t>(extra.size()));
    out += e.name;
    out += extra;
    out += data;
    le32(cd, 0x02014b50);
    le16(cd, e.made_by);
    le16(cd, zip64 ? 45 : 20);
    le16(cd, 0);
    le16(cd, method8 ? 8 : 0);
    le16(cd, 0);
    le16(cd, 0x21);
    le32(cd, crc);
    le32(cd, csize);
    le32(cd, usize);
    le16(cd, static_cast<uint32_t>(e.name.size()));
    le16(cd, static_cast<uint32_t>(extra.size()));
    le16(cd, 0);
    le16(cd, 0);
    le16(cd, 0);
    le32(cd, e.external);
    le32(cd, offset);
    cd += e.name;
    cd += extra;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += cd;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<uint32_t>(entries.size()));
  le16(out, static_cast<uint32_t>(entries.size()));
  le32(out, static_cast<uint32_t>(cd.size()));
  le32(out, cd_offset);
  le16(out, 0);
  return out;
}

inline const char* kGoodManifest =
    "{\n  \"app\": \"Quipstack\",\n  \"version\": 1,\n  \"createdAt\": 1700000000000,\n  \"memes\": 3\n}";

}  // namespace quip::library::test
