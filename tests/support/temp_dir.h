// Test-only: a temporary folder removed at the end of its scope, and an isolated environment
// (HOME, XDG_* folders, work folder) so that no test touches the user's own files.
#pragma once

#include <filesystem>
#include <string>

namespace quip::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR into a fresh
// temporary folder for the lifetime of the object, restoring the old values afterwards.
class IsolatedEnv {
 public:
  IsolatedEnv();
  ~IsolatedEnv();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path data_home() const { return dir_.path() / "data"; }

 private:
  TempDir dir_;
  struct Saved;
  Saved* saved_;
};

// Writes bytes to a file, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace quip::test
