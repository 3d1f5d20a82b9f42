// Test-only: minisign key pairs and signatures made with Debian's minisign, and ZIP archives
// with hand-picked entry names and modes made with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quip::test {

struct ZipItem {
  std::string name;
  std::string bytes;
  unsigned mode = 0100644;  // Unix mode; 0120777 makes a symbolic link whose target is `bytes`
  bool dir = false;
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

bool have_minisign();

struct KeyPair {
  std::filesystem::path pub, sec;
  std::string pub_text() const;
};
KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name);

// The signature file's text for `file` with the trusted comment `comment`.
std::string sign_file(const KeyPair& k, const std::filesystem::path& file, const std::string& comment);

std::string read_all(const std::filesystem::path& p);
void write_all(const std::filesystem::path& p, const std::string& bytes);

}  // namespace quip::test
