// The once-only start of ONNX Runtime: dlopen of the library in the models folder, the C
// function table through OrtGetApiBase, and the process-wide environment "quipstack". The
// library is never unloaded and a failed start is kept: later callers get the same text.
#include "onnx/runtime.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "onnx/runtime_internal.h"
#include "util/text.h"

namespace quip::onnx {
namespace {

constexpr const char* kStartFailed = "Couldn't start the on-device models: ";

std::once_flag g_once;
StartedRuntime g_runtime;
std::atomic<bool> g_started{false};  // set, with release, after g_runtime is complete
std::string g_failure;

quip::Result<StartedRuntime> start_onnx_runtime_once(const std::filesystem::path& models_dir) {
  // The path is opened as the bytes it is (a folder name need not be UTF-8); texts for people
  // carry it as valid UTF-8.
  const std::filesystem::path file = models_dir / kRuntimeLibraryFile;
  const std::string path = to_valid_utf8(file.string());
  // Not RTLD_GLOBAL: the runtime's symbols stay out of the process's namespace.
  void* lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    return quip::error(why ? to_valid_utf8(why) : path + " could not be loaded");
  }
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
  std::call_once(g_once, [&] {
    auto started = start_onnx_runtime_once(models_dir);
    if (started.ok()) {
      g_runtime = *started;
      g_started.store(true, std::memory_order_release);
    } else {
      g_failure = kStartFailed + started.error();
    }
  });
  if (!g_failure.empty()) return quip::error(g_failure);
  return quip::ok_status();
}

}  // namespace quip::onnx
