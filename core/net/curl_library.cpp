/*
 * Opens libcurl at run time and fills a table of function pointers by symbol name. Any step that
 * fails leaves its reason in the table's error, so callers must test loaded() before they use a
 * pointer. The outcome is kept for the whole process, failure included: a load that failed is not
 * tried again.
 */
#include "net/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace quip::net {
namespace {

// The library the headers were built against (the soname of libcurl 7.16 and later).
constexpr const char* kSoname = "libcurl.so.4";

template <typename F>
bool resolve(void* handle, const char* name, F& slot) {
  // The cast takes the slot's declared type, so that type must match libcurl's real signature.
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

CurlLibrary load() {
  CurlLibrary lib;
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    lib.error = std::string("Quipstack couldn't load its HTTP library (") + kSoname + "): " + (why ? why : "not found");
    return lib;
  }
  CURLcode (*global_init)(long) = nullptr;
  // The first missing symbol ends the chain and leaves the later slots null.
  bool ok = resolve(handle, "curl_global_init", global_init) && resolve(handle, "curl_easy_init", lib.easy_init) &&
            resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
            resolve(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
            resolve(handle, "curl_easy_perform", lib.easy_perform) &&
            resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
            resolve(handle, "curl_easy_strerror", lib.easy_strerror) &&
            resolve(handle, "curl_slist_append", lib.slist_append) &&
            resolve(handle, "curl_slist_free_all", lib.slist_free_all);
  if (!ok) {
    lib.error = std::string("Quipstack's HTTP library (") + kSoname + ") lacks a function it needs.";
  } else if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    lib.error = "Quipstack's HTTP library could not start.";
  }
  // Never unloaded: handles and callbacks of it may live until the process ends.
  return lib;
}

}  // namespace

const CurlLibrary& curl_library() {
  static std::once_flag once;
  static CurlLibrary lib;
  // Threads that arrive during the first load wait here until lib is filled.
  std::call_once(once, [] { lib = load(); });
  return lib;
}

}  // namespace quip::net
