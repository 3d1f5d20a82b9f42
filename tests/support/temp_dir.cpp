/*
 * Gives tests scratch folders and a private set of home folders, both tied to object lifetime,
 * plus helpers that read and write whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace quip::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, which then holds
  // the real path.
  std::string tmpl = (fs::temp_directory_path() / "quip-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, as a destructor must not.
  fs::remove_all(path_, ec);
}

// An empty optional means the variable was unset, which differs from set but empty.
struct IsolatedEnv::Saved {
  std::map<std::string, std::optional<std::string>> values;
};

IsolatedEnv::IsolatedEnv() : saved_(new Saved) {
  const std::pair<const char*, const char*> vars[] = {
      {"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
      {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}};
  for (auto [name, sub] : vars) {
    const char* old = getenv(name);
    saved_->values[name] = old ? std::optional<std::string>(old) : std::nullopt;
    fs::path p = dir_.path() / sub;
    fs::create_directories(p);
    // Owner-only access is what the XDG rules demand of XDG_RUNTIME_DIR; the other folders get the
    // same.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
    setenv(name, p.c_str(), 1);
  }
}

// The variables are restored here before dir_, destroyed after this body, removes the folders they
// pointed to.
IsolatedEnv::~IsolatedEnv() {
  for (auto& [name, value] : saved_->values) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  delete saved_;
}

void write_file(const fs::path& path, const std::string& bytes) {
  // A bare file name has no parent, and there is then no folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quip::test
