// The once-only start of ONNX Runtime: the digest check of the library in the models folder,
// its dlopen through the checked descriptor, the C function table through OrtGetApiBase, and
// the process-wide environment "quipstack". The library is never unloaded; a failed start is
// kept (later callers get the same text), except a damaged file, which is checked again once
// it has changed.
#include "onnx/runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "onnx/runtime_internal.h"
#include "util/files.h"
#include "util/pinned_digest.h"
#include "util/posix_file.h"
#include "util/sha256.h"
#include "util/text.h"

namespace quip::onnx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStartFailed = "Couldn't start the on-device models: ";

// The file as it was when it was found damaged.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{true, static_cast<uint64_t>(info.st_size),
                   int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

FileStamp stamp_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return stamp_of(info);
}

std::mutex g_mu;
StartedRuntime g_runtime;
std::atomic<bool> g_started{false};  // set, with release, after g_runtime is complete
std::string g_failure;               // a kept failure
std::optional<FileStamp> g_damaged;  // the damaged file's stamp, while that is the answer

// A damaged library: the answer, and the stamp it was found at (missing once deleted).
struct Damaged {
  FileStamp stamp;
};

// Opens the library and hashes it through the same descriptor that dlopen then loads, so the
// code that runs is the code that was checked. The size and time are taken before and after
// the hashing; a file that changed meanwhile counts as damaged too.
std::variant<UniqueFd, Damaged, quip::Error> open_checked(const fs::path& file, const std::string& shown) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return quip::error(shown + ": " + os_error_text(errno));
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return Damaged{stamp_of(file)};
  const std::string expected = pinned_digest(kRuntimeLibraryFile, kRuntimeLibrarySha256);
  Sha256 digest;
  std::vector<char> buffer(size_t{1} << 20);
  uint64_t at = 0;
  while (true) {
    auto n = pread_some(fd.get(), buffer.data(), buffer.size(), at);
    if (!n.ok()) return quip::error(shown + ": " + n.error());
    if (*n == 0) break;
    digest.update(buffer.data(), *n);
    at += *n;
  }
  struct stat after {};
  const bool unchanged = ::fstat(fd.get(), &after) == 0 && stamp_of(after) == stamp_of(before);
  if (!unchanged || digest.hex() != expected) return Damaged{stamp_of(before)};
  return fd;
}

quip::Result<StartedRuntime> start_from_library(void* lib, const std::string& path) {
  auto get_base = reinterpret_cast<ort::GetApiBaseFn>(::dlsym(lib, "OrtGetApiBase"));
  if (!get_base) {
    ::dlclose(lib);
    return quip::error(path + " is not an ONNX Runtime library");
  }
  const ort::ApiBase* base = get_base();
  const ort::GenericFn* table = base && base->GetApi ? base->GetApi(ort::kApiVersion) : nullptr;
  if (!table) {
    std::string version = base && base->GetVersionString ? to_valid_utf8(base->GetVersionString()) : "unknown";
    ::dlclose(lib);
    return quip::error("ONNX Runtime " + version + " is too old (1.22 is needed)");
  }
  StartedRuntime rt;
  ort::bind_api(table, rt.api);
  if (auto err = status_text(rt.api, rt.api.CreateEnv(ort::kLoggingWarning, "quipstack", &rt.env)))
    return quip::error(*err);
  if (auto err = status_text(rt.api, rt.api.CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &rt.cpu))) {
    rt.api.ReleaseEnv(rt.env);
    return quip::error(*err);
  }
  return rt;  // the library handle is kept open for the rest of the process
}

// One attempt: the answer, or Damaged when the file is not the runtime it must be.
std::variant<StartedRuntime, Damaged, quip::Error> start_onnx_runtime(const fs::path& models_dir) {
  // The path is opened as the bytes it is (a folder name need not be UTF-8); texts for people
  // carry it as valid UTF-8.
  const fs::path file = models_dir / kRuntimeLibraryFile;
  const std::string path = to_valid_utf8(file.string());
  auto opened = open_checked(file, path);
  if (auto* damaged = std::get_if<Damaged>(&opened)) {
    // The models folder holds only downloaded files: a damaged one goes, so that the download
    // sees it missing and fetches it again.
    if (::unlink(file.c_str()) == 0) damaged->stamp = FileStamp{};
    return *damaged;
  }
  if (auto* failed = std::get_if<quip::Error>(&opened)) return *failed;
  const UniqueFd fd = std::move(std::get<UniqueFd>(opened));
  // Not RTLD_GLOBAL: the runtime's symbols stay out of the process's namespace.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd.get());
  void* lib = ::dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    return quip::error(why ? to_valid_utf8(why) : path + " could not be loaded");
  }
  auto started = start_from_library(lib, path);
  if (!started.ok()) return std::move(started).take_error();
  return *started;
}

}  // namespace

std::optional<std::string> status_text(const ort::Api& api, ort::Status* status) {
  if (!status) return std::nullopt;
  const char* msg = api.GetErrorMessage(status);
  std::string text = msg && *msg ? to_valid_utf8(msg) : "error code " + std::to_string(api.GetErrorCode(status));
  api.ReleaseStatus(status);
  return text;
}

const StartedRuntime* started_runtime() {
  return g_started.load(std::memory_order_acquire) ? &g_runtime : nullptr;
}

quip::Status ensure_onnx_runtime(const std::filesystem::path& models_dir) {
  if (g_started.load(std::memory_order_acquire)) return quip::ok_status();
  std::lock_guard lock(g_mu);
  if (g_started.load(std::memory_order_relaxed)) return quip::ok_status();
  if (!g_failure.empty()) return quip::error(g_failure);
  static const fs::path first_folder = models_dir;  // only the first caller's folder is used
  // A damaged library that is still the same file gives the same answer without hashing it
  // again.
  if (g_damaged && stamp_of(first_folder / kRuntimeLibraryFile) == *g_damaged) return quip::error(kRuntimeDamaged);
  auto started = start_onnx_runtime(first_folder);
  if (auto* damaged = std::get_if<Damaged>(&started)) {
    g_damaged = damaged->stamp;
    return quip::error(kRuntimeDamaged);
  }
  g_damaged.reset();
  if (auto* failed = std::get_if<quip::Error>(&started)) {
    g_failure = kStartFailed + failed->message;
    return quip::error(g_failure);
  }
  g_runtime = std::get<StartedRuntime>(started);
  g_started.store(true, std::memory_order_release);
  return quip::ok_status();
}

}  // namespace quip::onnx
