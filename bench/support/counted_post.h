// A POST whose answer's bytes are counted as they arrive rather than gathered: the page's engine
// receives an answer itself, so building one 66 MB string on the client side is no part of what
// the bridge costs (the page's decode is timed by the front end's own benchmark).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <httplib.h>

namespace quip::bench {

// The answer's length when it came with status 200, nullopt otherwise.
inline std::optional<size_t> post_counting(httplib::Client& client, const std::string& path,
                                           const httplib::Headers& headers,
                                           const std::string& body) {
  size_t received = 0;
  httplib::Request req;
  req.method = "POST";
  req.path = path;
  req.headers = headers;
  req.body = body;
  req.set_header("Content-Type", "application/json");
  req.content_receiver = [&](const char*, size_t n, uint64_t, uint64_t) {
    received += n;
    return true;
  };
  auto r = client.send(req);
  if (!r || r->status != 200) return std::nullopt;
  return received;
}

}  // namespace quip::bench
