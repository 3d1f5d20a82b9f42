// The sign-in to the Zephora sticker service: one per process, registered empty (signed out)
// by the setup hook before any command is served. It holds the signed-in server's origin and
// the whole `Cookie` header value for it, in memory only: nothing here is ever written to disk,
// logged or handed back to the front end, and a restart signs the user out.
//
// The lock guards the record alone; every critical section is one replace, one clear or one
// copy, so no network wait ever happens under it.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quip::zephora {

// One sign-in. Both texts are always set together.
struct SignIn {
  std::string server;  // origin, e.g. "https://zephora.example" (no path, no trailing '/')
  std::string cookie;  // "zephora_session=" and the cookie's value
};

class ZephoraSession {
 public:
  ZephoraSession() = default;
  ZephoraSession(const ZephoraSession&) = delete;
  ZephoraSession& operator=(const ZephoraSession&) = delete;
  ~ZephoraSession();

  // Replaces the sign-in (a second sign-in wins over the first, whatever its server).
  void replace(SignIn sign_in);
  // Signs out; signing out while signed out is fine.
  void clear();
  // A copy of the sign-in for one request, or nothing while signed out.
  std::optional<SignIn> copy() const;
  bool signed_in() const;

 private:
  mutable std::mutex mu_;
  std::optional<SignIn> record_;
};

}  // namespace quip::zephora
