/*
 * Stages a release archive in a folder of its own and switches the installation over by renames.
 * install_release drives it: unpack_release fills `<version>.part`, a rename turns that into
 * `<version>`, and a second rename replaces the `current` link. The functions share no memory,
 * only this layout on disk, which current_version_folder and installed_program read back through
 * the link. The order matters: the link moves only after the version folder stands under its final
 * name. Failures come back as sentences to show.
 */
#include "update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "library/entry_names.h"
#include "library/zip_reader.h"
#include "update/version.h"
#include "util/posix_file.h"
#include "util/uuid.h"

namespace quip::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBadArchive = "The update archive isn't a Quipstack release.";

std::string sys_text() { return std::strerror(errno); }

// Judges the name as the archive spells it, with both slashes as separators, so "a\..\b" is caught
// like "a/../b". Only a whole piece equal to ".." counts: "a..b" passes. A colon in second place,
// as in "C:x", marks a drive.
bool climbs_or_roots(std::string_view raw) {
  if (raw.empty() || raw[0] == '/' || raw[0] == '\\') return true;
  if (raw.size() >= 2 && raw[1] == ':') return true;
  size_t i = 0;
  // With `<=`, a name ending in a separator gets one more round with an empty piece: "a/" gives
  // "a", then "" at i = 2, which substr still accepts.
  while (i <= raw.size()) {
    size_t j = raw.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = raw.size();
    if (raw.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

Status write_entry(library::ZipReader& zip, size_t index, const fs::path& out, mode_t mode) {
  QUIP_CHECK(zip.open_entry(index));
  // O_EXCL turns a file that is already there into an error, so no entry can overwrite another
  // one's output. The process's umask may narrow `mode` further.
  UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) {
    zip.close_entry();
    return error("Couldn't unpack the update: " + sys_text());
  }
  std::vector<char> buf(1 << 16);
  Status st = ok_status();
  for (;;) {
    auto n = zip.read(buf.data(), buf.size());
    // Errors leave the loop by `break` rather than `return`, so that close_entry below runs on
    // them too.
    if (!n.ok()) {
      st = error("Couldn't unpack the update: " + n.error());
      break;
    }
    if (*n == 0) break;
    if (auto written = write_all(fd.get(), std::string_view(buf.data(), *n)); !written.ok()) {
      st = error("Couldn't unpack the update: " + written.error());
      break;
    }
  }
  zip.close_entry();
  return st;
}

}  // namespace

Status unpack_release(const fs::path& zip_path, const fs::path& dest, const UnpackLimits& limits) {
  library::ZipOpenFailure failure = library::ZipOpenFailure::None;
  std::string why;
  auto zip = library::ZipReader::open(zip_path, failure, why);
  // Only a system failure carries its reason to the user; every other failure to open gets the one
  // bad-archive sentence.
  if (!zip) return error(failure == library::ZipOpenFailure::System ? "Couldn't open the update: " + why : kBadArchive);
  const auto& entries = zip->entries();
  if (entries.size() > limits.entries) return error(kBadArchive);

  // Every name is checked before anything is written.
  std::vector<std::string> names(entries.size());
  std::set<std::string> seen;
  uint64_t total = 0;
  bool has_program = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (climbs_or_roots(e.name) || e.is_symlink() || e.encrypted()) return error(kBadArchive);
    auto safe = library::safe_entry_name(e.name);
    if (!safe) return error(kBadArchive);
    // The set holds the names that safe_entry_name answered, so two raw spellings that come out
    // alike count as a repeat.
    if (!seen.insert(*safe).second) return error(kBadArchive);
    names[i] = *safe;
    total += e.size;
    if (total > limits.total_bytes) return error(kBadArchive);
    // The whole path is compared, so "bin/quipstack" does not count as the program, nor does a
    // folder of that name.
    if (!e.is_dir() && *safe == kProgramName) has_program = true;
  }
  if (!has_program) return error(kBadArchive);

  std::error_code ec;
  // create_directory answers false without an error when the folder already exists, hence the two
  // tests. Unpacking thus starts in an empty folder.
  if (!fs::create_directory(dest, ec) || ec) return error("Couldn't unpack the update: " + (ec ? ec.message() : std::string("the folder exists")));
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    fs::path out = dest / names[i];
    if (e.is_dir()) {
      fs::create_directories(out, ec);
      if (ec) return error("Couldn't unpack the update: " + ec.message());
      continue;
    }
    // An archive may list a file before its folder, or leave the folder out. A folder that exists
    // already is no error here.
    fs::create_directories(out.parent_path(), ec);
    if (ec) return error("Couldn't unpack the update: " + ec.message());
    // Unix permissions when the archive was made on Unix, otherwise plain files; the program
    // itself is always executable.
    mode_t mode = 0644;
    // In the ZIP format a high byte of 3 means Unix, and the upper 16 bits of the attributes then
    // hold the file mode. The mask drops set-id bits and writing by others: 0666 becomes 0644.
    if ((e.made_by >> 8) == 3) mode = static_cast<mode_t>((e.external_attrs >> 16) & 0755);
    if (names[i] == kProgramName) mode = 0755;
    // The owner can read and write every file whatever the archive says: 0444 becomes 0644.
    if ((mode & 0600) != 0600) mode |= 0600;
    QUIP_CHECK(write_entry(*zip, i, out, mode));
  }
  // One flush of the file system for the whole folder (rather than one per file) before the
  // caller renames it into place: the new version is on disk before anything points at it.
  UniqueFd dfd(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dfd) return error("Couldn't unpack the update: " + sys_text());
  if (::syncfs(dfd.get()) != 0) return error("Couldn't unpack the update: " + sys_text());
  return ok_status();
}

// Reads the link's own text without following it, so a name comes back even when the folder it
// points to is gone. A missing `current`, or one that is no link, gives nothing.
std::optional<std::string> current_version_folder(const fs::path& app_root) {
  std::error_code ec;
  fs::path target = fs::read_symlink(app_root / "current", ec);
  if (ec) return std::nullopt;
  return target.filename().string();
}

std::optional<fs::path> installed_program(const fs::path& app_root) {
  fs::path p = app_root / "current" / kProgramName;
  if (::access(p.c_str(), X_OK) == 0) return p;
  return std::nullopt;
}

Status install_release(const fs::path& zip, const fs::path& app_root, const std::string& version,
                       const FaultHook& fault) {
  auto fails = [&](InstallStep s) { return fault && fault(s); };
  // Must precede the paths below, because `version` becomes a folder name.
  if (!parse_version(version)) return error(kBadArchive);
  std::error_code ec;
  fs::create_directories(app_root, ec);
  if (ec) return error("Couldn't install the update: " + ec.message());

  const fs::path part = app_root / (version + ".part");
  const fs::path final_dir = app_root / version;
  fs::remove_all(part, ec);  // what a broken earlier try left
  // Serves the exits up to the rename of the staging folder. After that there is nothing left
  // under `part` to remove, so later exits return a plain error.
  auto failed = [&](std::string text) -> Status {
    std::error_code ignore;
    fs::remove_all(part, ignore);
    return error(std::move(text));
  };

  if (fails(InstallStep::Unpack)) return failed("Couldn't unpack the update: stopped.");
  if (auto st = unpack_release(zip, part); !st.ok()) return failed(st.error());

  const auto previous = current_version_folder(app_root);
  if (fails(InstallStep::RenameVersion)) return failed("Couldn't install the update: stopped.");
  // Has to stand before the removal below, which would otherwise delete the folder `current`
  // points at.
  if (previous && *previous == version) return failed("That version is installed already.");
  // A folder of this version that is not current may remain from an earlier install. It must go
  // first, since a rename cannot replace a folder that has contents.
  fs::remove_all(final_dir, ec);
  fs::rename(part, final_dir, ec);
  if (ec) return failed("Couldn't install the update: " + ec.message());

  // The new link is made beside the old one and renamed over it: one step that either
  // happens or does not.
  const fs::path link = app_root / (".current-" + quip::new_uuid());
  // Cleared so that a stop by the hook, which skips the rename, reads "stopped." below, while a
  // failed rename gives the system's text.
  errno = 0;
  if (fails(InstallStep::LinkCurrent)) return error("Couldn't install the update: stopped.");
  // The target is the bare version name, resolved from the link's own folder, so the link still
  // holds if app_root is moved.
  fs::create_directory_symlink(version, link, ec);
  if (ec) return error("Couldn't install the update: " + ec.message());
  bool swapped = !fails(InstallStep::SwapCurrent) && ::rename(link.c_str(), (app_root / "current").c_str()) == 0;
  if (!swapped) {
    std::string why = errno ? sys_text() : std::string("stopped.");
    fs::remove(link, ec);
    return error("Couldn't install the update: " + why);
  }

  // Only the new version and the one before it are kept.
  if (fails(InstallStep::Tidy)) return ok_status();
  for (const auto& d : fs::directory_iterator(app_root, ec)) {
    std::string name = d.path().filename().string();
    if (name == "current" || name == version || (previous && name == *previous)) continue;
    // Plain files stay, among them the downloaded archive, which download_and_install keeps in
    // this folder under a name that also ends in ".part".
    if (!d.is_directory(ec) || d.is_symlink(ec)) continue;
    // Going from 1.2.0 to 1.3.0 removes a folder 1.1.0 or 1.3.1.part and leaves other names alone.
    // The new version is current by now, so errors here do not fail the install.
    if (parse_version(name) || name.ends_with(".part")) fs::remove_all(d.path(), ec);
  }
  return ok_status();
}

}  // namespace quip::update
