// Backup inspection over any bytes written to a file, as a restore checks an archive before it
// unpacks anything: the answer is a summary or one of the inspection's sentences, never a crash.
#include <unistd.h>
#include <zlib.h>

#include <fstream>

#include "fuzz.h"
#include "library/inspect.h"
#include "library/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzzers running side by side from overwriting each other's file.
  static const std::string path = "/tmp/quip-fuzz-backup-" + std::to_string(::getpid()) + ".zip";
  {
    // The block closes the stream, so the bytes are flushed to the file before the inspection
    // opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto summary = quip::library::inspect_backup(path);
  if (summary.ok()) (void)quip::library::summary_json(*summary);
  ::unlink(path.c_str());
  return 0;
}

namespace {

// ZIP numbers are little-endian: 0x0314 is written as the bytes 14 03.
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A Stored-only archive of the named entries.
std::string archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  // One pass builds both halves: local holds the headers and bodies, central the directory that
  // points back into it.
  std::string local, central;
  for (const auto& [name, body] : entries) {
    const uint32_t crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    // Must be taken before this entry's header is appended. The first entry is at 0; after a
    // 5-byte name and a 10-byte body, the second is at 30 + 5 + 10 = 45.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    local += "PK\x03\x04";
    put16(local, 10), put16(local, 0), put16(local, 0), put16(local, 0), put16(local, 0);
    // Stored data is not compressed, so the compressed and uncompressed sizes are the same number.
    put32(local, crc), put32(local, static_cast<uint32_t>(body.size())), put32(local, static_cast<uint32_t>(body.size()));
    put16(local, static_cast<uint32_t>(name.size())), put16(local, 0);
    local += name + body;
    central += "PK\x01\x02";
    put16(central, 0x0314), put16(central, 10), put16(central, 0), put16(central, 0), put16(central, 0),
        put16(central, 0);
    put32(central, crc), put32(central, static_cast<uint32_t>(body.size())),
        put32(central, static_cast<uint32_t>(body.size()));
    put16(central, static_cast<uint32_t>(name.size())), put16(central, 0), put16(central, 0), put16(central, 0),
        put16(central, 0);
    // The upper half of the attributes is the Unix mode, here 0100644, a regular file; the offset
    // of the local header follows.
    put32(central, 0x81A40000), put32(central, offset);
    central += name;
  }
  std::string end = "PK\x05\x06";
  put16(end, 0), put16(end, 0), put16(end, static_cast<uint32_t>(entries.size())),
      put16(end, static_cast<uint32_t>(entries.size()));
  // The directory starts right after the local part, so its offset is local.size(). This holds
  // only while the return joins the parts in this order.
  put32(end, static_cast<uint32_t>(central.size())), put32(end, static_cast<uint32_t>(local.size()));
  put16(end, 0);
  return local + central + end;
}

}  // namespace

std::vector<std::string> fuzz_seeds() {
  using namespace quip::library;
  // The seeds are a manifest with a database entry, the same manifest without one, and another
  // application's manifest with an empty database and a media file.
  const std::string manifest = write_manifest({kProductName, kManifestVersion, 1700000000000, 3});
  return {
      archive({{kManifestName, manifest}, {kBackupDatabaseName, "SQLite format 3"}}),
      archive({{kManifestName, manifest}}),
      archive({{kManifestName, "{\"app\":\"Other\"}"}, {kBackupDatabaseName, ""}, {"media/ab/x.png", "x"}}),
  };
}
