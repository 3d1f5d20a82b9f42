// libcurl, loaded by the first HTTP request instead of with the program: linked in, it and the
// libraries it brings (TLS, LDAP, SASL, SSH, RTMP: a dozen) added ~12 ms of the dynamic loader's
// work to every start, before the first window could be drawn, for requests most starts make
// only later or never.
#pragma once

#include <curl/curl.h>

#include <string>

namespace quip::net {

// The functions of libcurl that the HTTP client calls, named as in libcurl without `curl_`.
struct CurlLibrary {
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  // Empty once loaded and initialised; else why it could not be.
  std::string error;
  bool loaded() const { return error.empty(); }
};

// The library, loaded and initialised by the first call (from any thread); the same afterwards.
const CurlLibrary& curl_library();

}  // namespace quip::net
