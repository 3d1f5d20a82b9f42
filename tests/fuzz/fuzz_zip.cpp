// The ZIP reader over any bytes written to a file: opening, listing and reading every entry
// must never crash or read past what an entry declares.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fuzz.h"
#include "library/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/quip-fuzz-zip-" + std::to_string(::getpid()) + ".zip";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  quip::library::ZipOpenFailure failure;
  std::string error;
  auto zip = quip::library::ZipReader::open(path, failure, error);
  if (zip) {
    char buf[4096];
    for (size_t i = 0; i < zip->entries().size() && i < 64; ++i) {
      if (!zip->open_entry(i).ok()) continue;
      uint64_t total = 0;
      while (true) {
        auto n = zip->read(buf, sizeof buf);
        if (!n.ok() || *n == 0) break;
        total += *n;
        if (total > zip->entries()[i].size) std::abort();
        if (total > (64u << 20)) break;
      }
      zip->close_entry();
    }
  }
  ::unlink(path.c_str());
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  // A Stored entry "a.txt" holding "hello", and the same archive's end record alone.
  std::string z("PK\x03\x04\x0a\0\0\0\0\0\0\0\0\0\x86\xa6\x10\x36\x05\0\0\0\x05\0\0\0\x05\0\0\0a.txthello", 40);
  z += std::string("PK\x01\x02\x14\x03\x0a\0\0\0\0\0\0\0\0\0\x86\xa6\x10\x36\x05\0\0\0\x05\0\0\0\x05\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0a.txt", 51);
  z += std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x33\0\0\0\x28\0\0\0\0\0", 22);
  return {z, z.substr(z.size() - 22)};
}
