// The Zephora client: options, error replies, and the redirect walk that keeps the session
// cookie on one origin.
#include "zephora/client.h"

#include <chrono>
#include <cstdlib>

#include "util/json.h"

#include "net/status_text.h"
#include "net/url.h"
#include "util/environment.h"
#include "zephora/server_address.h"

namespace quip::zephora {
namespace {

using quip::net::Request;
using quip::net::ResponseHead;

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that a redirect to `to` makes of `from`.
Request redirected(const Request& from, long status, std::string to) {
  Request next = from;
  next.url = std::move(to);
  bool to_get = status == 303 ? from.method != "HEAD" : ((status == 301 || status == 302) && from.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.clear();
    std::erase_if(next.headers, [](const auto& h) {
      std::string name = h.first;
      for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      return name == "content-type" || name == "content-length";
    });
  }
  return next;
}

// The absolute address a Location value points at from `base`, without fragment or credentials.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  auto from = quip::net::parse_url(base);
  if (!from) return std::nullopt;
  auto to = quip::net::parse_url(location, &*from);
  if (!to) return std::nullopt;
  to->fragment.reset();
  to->username.clear();  // credentials in a redirect are not passed on
  to->password.clear();
  return to->href();
}

std::string megabytes(uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

}  // namespace

quip::net::HttpClient zephora_http_client() {
  quip::net::ClientOptions options;
  options.user_agent = kUserAgent;
  options.total_timeout_ms = kTimeLimitMs;
  // Tests shorten the limit to see it end a stalled exchange.
  options.total_timeout_ms = quip::env::number(quip::env::kTestZephoraLimitMs, options.total_timeout_ms);
  options.follow_redirects = false;  // send_on_origin follows them, on the origin only
  options.max_redirects = kMaxRedirects;
  return quip::net::HttpClient(options);
}

std::string zephora_error_text(long status, const std::optional<std::string>& body) {
  if (body) {
    auto parsed = nlohmann::json::parse(*body, nullptr, false);
    if (parsed.is_object()) {
      auto it = parsed.find("error");
      if (it != parsed.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return "Zephora said " + quip::net::status_text(status);
}

Exchange send_on_origin(const quip::net::HttpClient& client, std::string_view origin, Request request,
                        const BodyChoice& body_choice, OtherOrigins others) {
  using Clock = std::chrono::steady_clock;
  const long limit_ms = client.options().total_timeout_ms;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  Exchange out;
  if (url_origin(request.url) != origin) {
    out.failure = "the request's address is not on " + std::string(origin);
    return out;
  }
  for (int hop = 0;; ++hop) {
    quip::net::ClientOptions options = client.options();
    if (limit_ms > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        out.failure = "it didn't answer in time";
        return out;
      }
      options.total_timeout_ms = static_cast<long>(left);
    }
    quip::net::HttpClient hop_client(options);

    std::optional<std::string> location;
    std::optional<uint64_t> wanted;
    bool too_large = false;
    std::optional<ResponseHead> seen;
    std::string body;
    auto got = hop_client.stream(
        request,
        [&](const ResponseHead& head) {
          seen = head;
          if (is_followed_redirect(head.status)) {
            if (const std::string* to = head.header("Location")) {
              location = *to;
              return false;
            }
          }
          wanted = body_choice(head);
          if (!wanted) return false;
          if (head.content_length && *head.content_length > *wanted) {
            too_large = true;
            return false;
          }
          return true;
        },
        [&](std::string_view chunk) {
          if (!wanted || body.size() + chunk.size() > *wanted) {
            too_large = true;
            return false;
          }
          body.append(chunk);
          return true;
        });

    if (!seen) {
      // The program's own words, not libcurl's, reach the person.
      out.failure = got.failure.reason.empty() ? got.failure.text : got.failure.reason;
      return out;
    }
    if (location) {
      if (hop >= kMaxRedirects) {
        out.failure = "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
        return out;
      }
      auto next = resolve_location(request.url, *location);
      if (!next) {
        out.failure = "the service redirected to an address that can't be read";
        return out;
      }
      if (url_origin(*next) != origin) {
        // Off the origin the sign-in belongs to: never with the cookie, and never in the clear
        // to another computer.
        if (others == OtherOrigins::Refuse || !check_zephora_server(*next).ok()) {
          out.failure = "the service redirected away from " + std::string(origin);
          return out;
        }
        std::erase_if(request.headers, [](const auto& h) {
          std::string name = h.first;
          for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
          return name == "cookie" || name == "authorization";
        });
      }
      request = redirected(request, seen->status, std::move(*next));
      continue;
    }
    // A reply arrived; a stream that broke after its head is a body that could not be read.
    out.head = std::move(*seen);
    if (!got.ok()) out.failure = got.failure.text;
    if (too_large) {
      out.failure = "the answer is larger than " + megabytes(wanted.value_or(0));
    } else if (wanted && got.ok()) {
      out.body = std::move(body);
    }
    return out;
  }
}

}  // namespace quip::zephora
