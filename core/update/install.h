// Putting a verified release in place: the archive is unpacked into app/<version>.part of the
// data folder (only plain files and folders, every name inside that folder, the program
// `quipstack` present), renamed to app/<version>, and app/current — a symbolic link to the
// running version's folder — is replaced by one rename, so a failure at any step leaves the
// installed version as it was. The version that was current stays beside the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace quip::update {

inline constexpr const char* kProgramName = "quipstack";

enum class InstallStep { Unpack, RenameVersion, LinkCurrent, SwapCurrent, Tidy };

// Tests make a step fail by answering true for it.
using FaultHook = std::function<bool(InstallStep)>;

struct UnpackLimits {
  uint64_t total_bytes = 2ull * 1024 * 1024 * 1024;
  size_t entries = 50000;
};

// Unpacks `zip` into the new folder `dest` (which must not exist). Refuses the whole archive
// for an entry that climbs out (".."), starts at a root, is a symbolic link, is encrypted or
// repeats a name, and for an archive without the program at its top.
Status unpack_release(const std::filesystem::path& zip, const std::filesystem::path& dest,
                      const UnpackLimits& limits = {});

// Unpacks and swaps as above; `version` must be a dotted version. `app_root` is <data>/app.
Status install_release(const std::filesystem::path& zip, const std::filesystem::path& app_root,
                       const std::string& version, const FaultHook& fault = {});

// <app_root>/current/quipstack when it is there and executable.
std::optional<std::filesystem::path> installed_program(const std::filesystem::path& app_root);

// The folder app/current points at, when it does.
std::optional<std::string> current_version_folder(const std::filesystem::path& app_root);

}  // namespace quip::update
