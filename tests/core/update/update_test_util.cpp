/*
 * Builds the inputs of the update tests: ZIP archives through libzip, and keys and signatures by
 * running the minisign program in a shell. Signing goes through files: make_key_pair writes both
 * halves, and sign_file uses the secret one and reads back the signature. A command that fails
 * throws, which fails the calling test.
 */
#include "update_test_util.h"

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quip::test {

namespace fs = std::filesystem;

void write_zip(const fs::path& path, const std::vector<ZipItem>& items) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& it : items) {
    zip_int64_t idx;
    if (it.dir) {
      idx = zip_dir_add(z, it.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The 0 leaves the buffer with the caller. libzip reads it as late as zip_close, so the
      // items must stay alive until then.
      zip_source_t* src = zip_source_buffer(z, it.bytes.data(), it.bytes.size(), 0);
      idx = zip_file_add(z, it.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    }
    if (idx < 0) throw std::runtime_error("zip add failed");
    // Unix modes live in the upper 16 bits of the external attributes: 0120777 is 0xA1FF and is
    // stored as 0xA1FF0000. Folders ignore the item's mode.
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(it.dir ? 040755u : it.mode) << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

bool have_minisign() { return fs::exists(QUIP_MINISIGN); }

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

static void run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

static std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a key without a password, so signing later needs no prompt.
  run(std::string(QUIP_MINISIGN) + " -G -f -W -p " + q(k.pub) + " -s " + q(k.sec));
  return k;
}

std::string KeyPair::pub_text() const { return read_all(pub); }

std::string sign_file(const KeyPair& k, const fs::path& file, const std::string& comment) {
  fs::path sig = file.string() + ".minisig";
  run(std::string(QUIP_MINISIGN) + " -S -s " + q(k.sec) + " -m " + q(file) + " -x " + q(sig) + " -t '" + comment + "'");
  return read_all(sig);
}

}  // namespace quip::test
