// The loopback bridge: one HTTP origin on 127.0.0.1 (random port) that serves the embedded
// front end, the command bridge (POST /cmd/<name>), the event stream (GET /events) and files
// inside the asset scope (GET /asset/<assetSecret>/<path>, with Range). Every request must name
// this server in its Host header (no DNS rebinding); bridge calls carry the per-run secret in
// a header, which also forces a CORS preflight that is always refused. Host, Origin and the
// secret are checked as soon as the head has arrived, before any body byte is read; each
// command's body has a limit that fits it (see body_limits.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/http_server.h"
#include "dispatch/dispatcher.h"
#include "dispatch/events.h"
#include "util/result.h"

namespace quip::app {

// One embedded front-end file.
struct FrontEndFile {
  std::string bytes;
  std::string content_type;
  std::string content_encoding;  // e.g. "br" when the bytes are compressed; empty otherwise
};

struct BridgeOptions {
  // The front-end file under a key such as "/index.html" or "/assets/app.js".
  std::function<std::optional<FrontEndFile>(std::string_view key)> lookup;
  // Folders whose files /asset/ may serve (the media, thumbnails and work folders).
  std::vector<std::filesystem::path> asset_scope;
  // Fixed secrets for tests; random (32 bytes, hex) when empty.
  std::string secret;
  std::string asset_secret;
  // Bounds and time limits of the HTTP layer; tests shorten the time limits.
  http::ServerLimits limits;
};

class BridgeServer {
 public:
  BridgeServer(Dispatcher& dispatcher, EventBus& events, BridgeOptions options);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 on a free port and starts serving on background threads.
  quip::Status start();
  // Stops serving, ends open event streams and joins the threads. Idempotent.
  void stop();

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"
  const std::string& secret() const;
  const std::string& asset_secret() const;

  // The document-start script that gives a page its secrets:
  // window.__QUIPSTACK__ = { secret, assetSecret, base, window, platform: "linux" };
  std::string init_script(std::string_view window) const;

  // The content security policy sent with every front-end file.
  std::string content_security_policy() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 random bytes as 64 lower-case hex digits.
std::string random_secret_hex();

}  // namespace quip::app
