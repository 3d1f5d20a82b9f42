// libcurl behind HttpClient (loaded by the first request, see curl_library.h): one easy handle
// per request, the final response's headers kept (each new status line starts a fresh list, so
// redirects and 1xx answers drop theirs), the head handed over before the first body byte, and
// the test-mode socket filter.
#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "net/curl_library.h"
#include "util/ascii.h"
#include "util/environment.h"

namespace quip::net {

// Sorts a CURLcode, passed as an int, into a plain phrase that stream() adds to a failure beside
// libcurl's own text. A code in none of the lists gets the general last phrase.
std::string transport_reason(int code) {
  auto is = [code](std::initializer_list<CURLcode> codes) {
    for (CURLcode c : codes)
      if (code == static_cast<int>(c)) return true;
    return false;
  };
  if (is({CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_RESOLVE_PROXY})) return "its address can't be found";
  if (is({CURLE_COULDNT_CONNECT})) return "nothing answers at its address";
  if (is({CURLE_OPERATION_TIMEDOUT})) return "it didn't answer in time";
  if (is({CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CERTPROBLEM, CURLE_SSL_CIPHER,
          CURLE_SSL_CACERT_BADFILE, CURLE_SSL_ISSUER_ERROR}))
    return "its secure connection couldn't be checked";
  if (is({CURLE_GOT_NOTHING, CURLE_RECV_ERROR, CURLE_SEND_ERROR, CURLE_PARTIAL_FILE})) return "the connection broke off";
  return "the connection failed";
}

namespace {

// Text that is all blanks gives an empty string, because b stops at e.
std::string trim_ascii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

bool is_loopback(const struct sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    // ntohl puts the first octet in the top byte, so the shift by 24 leaves just that octet: every
    // IPv4 address that begins with 127 counts.
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    // An IPv4 address mapped into IPv6 keeps its four octets in bytes 12 to 15, so byte 12 is the
    // one to compare.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// libcurl calls this with the resolved address, so in test mode the filter judges where the
// connection really goes, not the host name. CURL_SOCKET_BAD makes that connection fail.
// SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
curl_socket_t open_socket(void*, curlsocktype, struct curl_sockaddr* address) {
  if (env::test_mode() && !is_loopback(&address->addr)) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// What the libcurl callbacks share during one request. It lives on stream()'s stack and only
// borrows the callbacks and the rule, so nothing may use it after stream() returns. The flags and
// refused_url record why a callback ended the transfer, which libcurl's result code alone does not
// tell.
struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  const HeadCallback* on_head = nullptr;
  const ChunkCallback* on_chunk = nullptr;
  ResponseHead head;
  bool follow = true;  // redirects are followed, so their heads are not the response
  bool head_sent = false;
  bool stopped_at_head = false;
  bool stopped_by_chunk = false;
  const std::function<bool(std::string_view)>* address_allowed = nullptr;
  std::string refused_url;  // the address the rule turned down

  void fill_head() {
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    char* url = nullptr;
    lib->easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    if (url) head.final_url = url;
    // libcurl reports -1 when the size is unknown; content_length is then left unset, which
    // differs from a known length of 0.
    curl_off_t length = -1;
    lib->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<uint64_t>(length);
  }

  // False when the caller wants no body.
  bool send_head() {
    // Reached from the end of the headers, from the body and after the transfer; the caller's
    // callback runs once and later calls repeat its answer.
    if (head_sent) return !stopped_at_head;
    head_sent = true;
    fill_head();
    if (on_head && !(*on_head)(head)) stopped_at_head = true;
    return !stopped_at_head;
  }
};

// libcurl passes one header line at a time, not null-terminated, and ends the transfer when the
// return value is not the line's byte count.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->head.headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    // End of a response's headers: the final one (not a redirect that will be followed, not an
    // interim 1xx) is handed over now, so a refusal needs no body byte.
    long code = 0;
    t->lib->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // While redirects are followed, a 302 with a Location is passed over, but a 304 without one is
    // a final answer.
    bool followed = t->follow && code >= 300 && code < 400 && t->head.header("Location");
    // Returning 0 makes libcurl report a write error; stream() sees stopped_at_head and still
    // answers with the head.
    if (code >= 200 && !followed && !t->send_head()) return 0;
  } else {
    size_t colon = line.find(':');
    // Only the first colon splits: "Date: 10:30" gives "Date" and "10:30". Lines with no name
    // before the colon are dropped.
    if (colon != std::string_view::npos && colon > 0)
      t->head.headers.emplace_back(trim_ascii(line.substr(0, colon)), trim_ascii(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The head has usually gone out at the blank line already, and this call then only repeats the
  // caller's answer.
  if (!t->send_head()) return CURL_WRITEFUNC_ERROR;
  if (t->on_chunk && !(*t->on_chunk)(std::string_view(data, n))) {
    // Set before the abort, so stream() can tell the caller's stop from a broken transfer.
    t->stopped_by_chunk = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Runs before each request is sent, the first and every redirect's (libcurl's effective
// address is the one about to be asked by then), so a redirect cannot step around the rule.
int before_request(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  char* url = nullptr;
  t->lib->easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &url);
  const std::string_view address = url ? url : "";
  // address_allowed is dereferenced unchecked: stream() installs this callback only after setting
  // it.
  if ((*t->address_allowed)(address)) return CURL_PREREQFUNC_OK;
  t->refused_url = address;
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

// The first match wins, with ASCII case ignored. The pointer leads into headers and is good only
// as long as that entry; null means the header is absent.
const std::string* ResponseHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return &v;
  return nullptr;
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {}

// Runs one request on a handle of its own, calling both callbacks from inside easy_perform on the
// calling thread. When on_head declines the body, the result is still a value; when on_chunk
// stops, it is a Stopped failure. An HTTP status such as 404 is a value too, since only transport
// trouble, a refusal or a stop makes a failure.
Fetched<ResponseHead> HttpClient::stream(const Request& request, const HeadCallback& on_head,
                                         const ChunkCallback& on_chunk) const {
  Fetched<ResponseHead> out;
  // Asked before libcurl is even loaded, so a refused first address opens no connection.
  if (options_.address_allowed && !options_.address_allowed(request.url)) {
    out.failure = {FailKind::Refused, "that address isn't allowed: " + request.url};
    return out;
  }
  const CurlLibrary& lib = curl_library();
  if (!lib.loaded()) {
    out.failure = {FailKind::Transport, lib.error};
    return out;
  }
  CURL* curl = lib.easy_init();
  if (!curl) {
    out.failure = {FailKind::Transport, "the HTTP client could not start"};
    return out;
  }
  Transfer t;
  t.lib = &lib;
  t.curl = curl;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.follow = options_.follow_redirects;
  // libcurl may write here until the handle is cleaned up, so the buffer must outlive it.
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::string agent = options_.user_agent;
  curl_slist* headers = nullptr;
  bool has_type = false;
  for (const auto& [k, v] : request.headers) {
    // Kept out of the header list and sent through CURLOPT_USERAGENT, so the request's agent
    // replaces the client's instead of joining it.
    if (ascii_iequals(k, "User-Agent")) {
      agent = v;
      continue;
    }
    // "name;" is libcurl's form of a header with an empty value ("name:" would remove it).
    headers = lib.slist_append(headers, (v.empty() ? k + ";" : k + ": " + v).c_str());
    if (ascii_iequals(k, "Content-Type")) has_type = true;
  }
  // A POST carries only the content type its request names: without one, libcurl's form type
  // is taken off.
  if (request.method == "POST" && !has_type) headers = lib.slist_append(headers, "Content-Type:");
  curl_slist* connect_to = nullptr;

  lib.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Set for redirects as well, so an answer cannot lead the client to another scheme such as file.
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to name the host that was asked.
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!agent.empty()) lib.easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  // libcurl keeps the pointer and does not copy the list, so it is freed only after the transfer.
  if (headers) lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (options_.connect_timeout_ms > 0) lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
  // 0 sets no overall limit, which the model downloads rely on; the stall rule below then ends a
  // dead transfer.
  if (options_.total_timeout_ms > 0) lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.total_timeout_ms);
  long stall = options_.stall_seconds;
  stall = env::number(env::kTestStallSeconds, stall);
  if (stall > 0) {
    // Less than 1 byte a second for the whole stall time ends the transfer: at 120, a peer silent
    // for two minutes is dropped, while a slow one goes on.
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
  }
  if (request.method == "POST") {
    lib.easy_setopt(curl, CURLOPT_POST, 1L);
    // The body is not copied, so the request must live until easy_perform returns. The explicit
    // size lets it hold zero bytes.
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    // This changes only the method's word; the body is sent for POST alone.
    lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  lib.easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  if (options_.address_allowed) {
    t.address_allowed = &options_.address_allowed;
    lib.easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
    lib.easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  }
  if (env::test_mode()) {
    // Turns off proxies for every host, so a proxy set in the environment cannot reroute a test's
    // requests.
    lib.easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (const auto ca = env::value(env::kTestCaFile)) lib.easy_setopt(curl, CURLOPT_CAINFO, ca->c_str());
    if (const auto map = env::value(env::kTestConnectTo)) {
      std::string_view rest(*map);
      while (!rest.empty()) {
        // "x;;y" gives the entries x and y: the empty piece is skipped, and the last one, with no
        // semicolon after it, takes the rest and ends the loop.
        size_t semi = rest.find(';');
        std::string entry(rest.substr(0, semi));
        if (!entry.empty()) connect_to = lib.slist_append(connect_to, entry.c_str());
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
      }
      if (connect_to) lib.easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    }
  }

  CURLcode rc = lib.easy_perform(curl);
  // A transfer that ended well without reaching either handover point still gives the caller its
  // head.
  if (rc == CURLE_OK && !t.head_sent) t.send_head();
  // A stop at the head comes back from libcurl as an error though the caller got what it wanted,
  // so it is tested first. The refused address and the chunk stop come next, before their codes
  // could pass for transport failures.
  if (t.stopped_at_head || rc == CURLE_OK) {
    out.value = std::move(t.head);
  } else if (!t.refused_url.empty()) {
    out.failure = {FailKind::Refused, "redirected to an address that isn't allowed: " + t.refused_url};
  } else if (t.stopped_by_chunk) {
    out.failure = {FailKind::Stopped, "stopped"};
  } else {
    // The buffer holds the detailed message when libcurl wrote one; otherwise the code's general
    // text is used.
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(lib.easy_strerror(rc));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out.failure = {FailKind::Transport, text, transport_reason(rc)};
  }
  lib.slist_free_all(headers);
  lib.slist_free_all(connect_to);
  lib.easy_cleanup(curl);
  return out;
}

// Gathers the body in memory, up to and including limit bytes. A declared length above it is
// refused before any body is kept; the running sum catches answers with no declared length. With a
// limit of 100, chunks of 60 and 40 pass and one more byte fails.
Fetched<Response> HttpClient::fetch(const Request& request, uint64_t limit) const {
  Fetched<Response> out;
  std::string body;
  bool too_large = false;
  auto got = stream(
      request,
      [&](const ResponseHead& head) {
        if (head.content_length && *head.content_length > limit) {
          too_large = true;
          return false;
        }
        return true;
      },
      [&](std::string_view chunk) {
        if (body.size() + chunk.size() > limit) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  // Tested before got.ok(), because a refusal at the head gives a value: an oversized answer would
  // otherwise look like a success with an empty body.
  if (too_large) {
    out.failure = {FailKind::TooLarge, "the answer is too large"};
    return out;
  }
  if (!got.ok()) {
    out.failure = got.failure;
    return out;
  }
  out.value = Response{std::move(*got.value), std::move(body)};
  return out;
}

// Sends the request with its own method, not as HEAD, and stops at the end of the headers. The
// chunk callback is never reached, since on_body checks the head's answer first.
Fetched<ResponseHead> HttpClient::head_only(const Request& request) const {
  return stream(request, [](const ResponseHead&) { return false; }, [](std::string_view) { return true; });
}

}  // namespace quip::net
